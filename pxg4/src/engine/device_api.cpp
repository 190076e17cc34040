/*
 * Passes each call straight to the device library in the caller's thread and hands its status back
 * unchanged. Nothing is checked, queued, cached or locked here, so the order of calls and the
 * validity of handles and pointers are up to the caller. A new library call needs a virtual in
 * DeviceApi, an override in LibraryDeviceApi and a forwarder here; declaring it pure makes the
 * compiler demand it of every concrete device.
 */
#include "engine/device_api.h"

#include "pxg_api_service.h"

// Built on the first call; the language makes that first construction happen once even when
// several threads arrive together. The object has no data members of its own, so sharing it adds
// no state to guard.
LibraryDeviceApi& LibraryDeviceApi::Get() {
  static LibraryDeviceApi api;
  return api;
}

// The leading :: is essential in all these forwarders: without it the name would find the member
// itself, and the call would recurse without end.
PxgStatus LibraryDeviceApi::pxgGetDeviceList2(int* serialNumbers, PxgDeviceType* types, int* count) { return ::pxgGetDeviceList2(serialNumbers, types, count); }
PxgStatus LibraryDeviceApi::pxgOpenDeviceBySerial(int* handle, int serialNumber) { return ::pxgOpenDeviceBySerial(handle, serialNumber); }
PxgStatus LibraryDeviceApi::pxgCloseDevice(int handle) { return ::pxgCloseDevice(handle); }
PxgStatus LibraryDeviceApi::pxgAbort(int handle) { return ::pxgAbort(handle); }
PxgStatus LibraryDeviceApi::pxgGetSerialNumber(int handle, int* serialNumber) { return ::pxgGetSerialNumber(handle, serialNumber); }
PxgStatus LibraryDeviceApi::pxgGetDeviceType(int handle, PxgDeviceType* type) { return ::pxgGetDeviceType(handle, type); }
PxgStatus LibraryDeviceApi::pxgGetFirmwareVersion(int handle, int* version) { return ::pxgGetFirmwareVersion(handle, version); }
PxgStatus LibraryDeviceApi::pxgReadTemperature(int handle, float* degreesC) { return ::pxgReadTemperature(handle, degreesC); }
PxgStatus LibraryDeviceApi::pxgGetUSBStatus(int handle) { return ::pxgGetUSBStatus(handle); }
PxgStatus LibraryDeviceApi::pxgSetRFOutputState(int handle, PxgBool on) { return ::pxgSetRFOutputState(handle, on); }
PxgStatus LibraryDeviceApi::pxgSetTimebase(int handle, PxgTimebaseState state) { return ::pxgSetTimebase(handle, state); }
PxgStatus LibraryDeviceApi::pxgSetTimebaseOffset(int handle, double ppm) { return ::pxgSetTimebaseOffset(handle, ppm); }
PxgStatus LibraryDeviceApi::pxgSetFrequency(int handle, double hz) { return ::pxgSetFrequency(handle, hz); }
PxgStatus LibraryDeviceApi::pxgSetSampleRate(int handle, double samplesPerSecond) { return ::pxgSetSampleRate(handle, samplesPerSecond); }
PxgStatus LibraryDeviceApi::pxgGetOutputRate(int handle, double samplesPerSecond, double* outputRate) { return ::pxgGetOutputRate(handle, samplesPerSecond, outputRate); }
PxgStatus LibraryDeviceApi::pxgSetLevel(int handle, double dBm) { return ::pxgSetLevel(handle, dBm); }
// This and pxgGetMaxLevel replace base versions that answer -5, so here the library's own status
// and level reach the caller. Dropping either override would still compile and quietly bring the
// -5 back.
PxgStatus LibraryDeviceApi::pxgGetLevel(int handle, double* dBm) { return ::pxgGetLevel(handle, dBm); }
PxgStatus LibraryDeviceApi::pxgGetMaxLevel(int handle, double* dBm) { return ::pxgGetMaxLevel(handle, dBm); }
PxgStatus LibraryDeviceApi::pxgSetIQOffset(int handle, int16_t i, int16_t q) { return ::pxgSetIQOffset(handle, i, q); }
PxgStatus LibraryDeviceApi::pxgSetDigitalTuning(int handle, PxgBool on) { return ::pxgSetDigitalTuning(handle, on); }
PxgStatus LibraryDeviceApi::pxgSetImbalanceCorrectionMode(int handle, PxgImbalanceCorrectionMode mode) { return ::pxgSetImbalanceCorrectionMode(handle, mode); }
PxgStatus LibraryDeviceApi::pxgCalSetGainAttenScale(int handle, int gain, int atten, double scale) { return ::pxgCalSetGainAttenScale(handle, gain, atten, scale); }
// The pointer goes on as it is, with no copy made here; the same holds for pxgSetImpairMul.
PxgStatus LibraryDeviceApi::pxgSubmitIQ(int handle, const float* iq, int n) { return ::pxgSubmitIQ(handle, iq, n); }
PxgStatus LibraryDeviceApi::pxgSubmitTrigger(int handle) { return ::pxgSubmitTrigger(handle); }
// Returns only when the export does, so the calling thread is held for that whole time.
PxgStatus LibraryDeviceApi::pxgFlushAndWait(int handle) { return ::pxgFlushAndWait(handle); }
PxgStatus LibraryDeviceApi::pxgSetImpairMul(int handle, const float* iq, int n) { return ::pxgSetImpairMul(handle, iq, n); }
PxgStatus LibraryDeviceApi::pxgClearImpair(int handle) { return ::pxgClearImpair(handle); }
