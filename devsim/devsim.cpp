// Simulated instrument entry points (libusb-1.0 API) are added here.
