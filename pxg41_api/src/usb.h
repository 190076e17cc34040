#pragma once
// USB transport of the device library: discovery, the process's set of
// claimed serial numbers, one unit's connection (vendor requests, flash pages,
// clock generator, synthesiser access, the asynchronous status read and the
// ring of bulk OUT transfers) and the command-word buffer.
//
// Every failed transfer ends in one sticky error per connection; from then on
// nothing more is sent and the flash calls report -5.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "cdce6214.h"
#include "pxg_api.h"
#include "pxk/types.h"

struct libusb_device_handle;
struct libusb_transfer;

// The maker's USB vendor id and the product ids of the two models.
constexpr std::uint16_t kPxgVendorId = 0x3F5A;
constexpr std::uint16_t kPxg41ProductId = 8;   // the model table's rows carry these
constexpr std::uint16_t kPxg52ProductId = 15;

constexpr int MAX_XFER_SIZE = 1048576;
constexpr int kCommandWords = MAX_XFER_SIZE / 4;
constexpr int kTransferGranuleBytes = 32768;
constexpr int kRingTransfers = 12;
constexpr int kMaxIQPacket = 16383;
constexpr std::uint32_t kWaitZeroWord = 0x0000001F;

constexpr int kFlashPageBytes = 1024;
constexpr int kFlashSectorPages = 256;
constexpr int kFlashPageReadBytes = 8192;
// Pages of the whole flash: 4 MiB on a PXG41, 8 MiB on a PXG52.
int FlashPageCount(PxgDeviceType type);

// Bounded lock poll of GetCBBVals: read-backs of the lock field before giving up.
constexpr int kLockPollLimit = 100;

struct USBDeviceInfo {
  int serial;
  PxgDeviceType type;
};

// A complex 16-bit pair, I then Q (the I/Q DC offset).
// Vendor requests of the unit's control endpoint.
enum class VendorRequest : std::uint8_t {
  kStatus = 0xB1,           // status word, 2 bytes in
  kClockGenWrite = 0xB2,    // one clock-generator register, 4 bytes out
  kSpiMode = 0xB4,          // wIndex 1 on, 0 off
  kFirmwareVersion = 0xB7,  // 8 bytes in, version in bytes 6 and 7
  kSynthWords = 0xB9,       // synthesiser frames, 4 bytes each
  kSynthReset = 0xBA,       // no data
  kSynthReadBack = 0xBE,    // last read-back frame, 4 bytes in
  kPageWrite = 0xC2,        // one flash page, wIndex the page
  kPageRead = 0xC3,         // wIndex the page; the page comes on bulk IN
  kSectorErase = 0xC4,      // wIndex the sector << 8
  kReset = 0xE0,            // the unit restarts
};

struct IQ16 {
  std::int16_t i;
  std::int16_t q;
};

// ---- discovery and serial numbers ----------------------------------------------
bool InitializeLibUSB();
// The serial string must be exactly 8 decimal digits.
bool ParseSerialText(const char* text, int& serial);
bool GetSerialNumberOfUSBDevice(libusb_device_handle* handle, int& serial);
std::vector<USBDeviceInfo> GetAllUSBDevices(bool excludeClaimed);
void ClaimSerialNumber(int serial);
bool IsSerialNumberClaimed(int serial);
void ReleaseSerialNumber(int serial);
bool LoadBootloaderProgram(const char* path);

// ---- status word and clock generator ---------------------------------------------
struct StatusBits {
  float temperature;      // degrees C
  std::uint8_t waveformID;  // bit 14
  std::uint8_t status;      // bit 15
};
StatusBits DecodeStatusWord(std::uint16_t word);

// ---- command-word buffer ----------------------------------------------------------
class USBCommand {
 public:
  USBCommand();
  ~USBCommand();
  USBCommand(const USBCommand&) = delete;
  USBCommand& operator=(const USBCommand&) = delete;

  std::uint32_t* Mem() { return words_; }
  const std::uint32_t* Mem() const { return words_; }
  int Count() const { return count_; }
  int SampleCount() const { return sampleCount_; }
  bool SendAtNextPossibleSet() const { return sendAtNext_; }

  void Clear();
  int WordsAvailable() const;
  int IQSpotsLeft() const;
  void SendAtNextPossible() { sendAtNext_ = true; }
  void AddWords(const std::uint32_t* words, int n);
  void AddIQ(const c32* iq, IQ16 offset, bool marker, std::uint32_t waveformID, std::uint32_t len);
  // Fills up to the next 32 KiB with wait-0 words; returns the byte length.
  int PadForTransfer();

 private:
  std::uint32_t* words_;
  int count_ = 0;
  int sampleCount_ = 0;
  bool sendAtNext_ = false;
};

// Converts len samples (full scale 1.0) to sample words: round to nearest,
// saturate, add the offset with saturation, clear bit 0 of I. NaN becomes 0.
void PackIQWords(const c32* iq, IQ16 offset, std::uint32_t* out, int len);

// ---- one asynchronous transfer ---------------------------------------------------
// The record libusb writes into while a transfer is in flight. A record whose
// transfer could not be reclaimed is never freed.
struct TransferRecord;

class BulkTransfer {
 public:
  explicit BulkTransfer(libusb_device_handle* handle);
  ~BulkTransfer();
  BulkTransfer(const BulkTransfer&) = delete;
  BulkTransfer& operator=(const BulkTransfer&) = delete;
  bool Valid() const;
  void Begin(const std::uint8_t* src, int len);
  // Begin in two steps: the bytes copied in, then the transfer handed to libusb.
  void Fill(const std::uint8_t* src, int len);
  void Submit();
  bool Finish();  // true for failure
  // Asks libusb to give a live transfer back early (Finish still collects it).
  void Cancel();
  bool Live() const;
  bool Orphaned() const;

 private:
  TransferRecord* p_;
};

class ControlTransfer {
 public:
  explicit ControlTransfer(libusb_device_handle* handle);
  ~ControlTransfer();
  ControlTransfer(const ControlTransfer&) = delete;
  ControlTransfer& operator=(const ControlTransfer&) = delete;
  bool Valid() const;
  void BeginAsyncStatusRead();
  bool FinishAsyncStatusRead();  // true for failure
  bool Live() const;
  bool Orphaned() const;

  std::uint8_t waveformID = 0;
  std::uint8_t status15 = 0;
  float temperature = 0.0f;

 private:
  TransferRecord* p_;
};

// ---- one connection -----------------------------------------------------------------
class USBDevice {
 public:
  USBDevice() = default;
  ~USBDevice();
  USBDevice(const USBDevice&) = delete;
  USBDevice& operator=(const USBDevice&) = delete;

  bool Connect(int serial);
  void Disconnect();
  bool IsConnected() const { return deviceConnected; }
  int SerialNumber() const { return serialNumber; }
  PxgDeviceType GetDeviceType() const { return deviceType; }
  bool HasFailed() const { return usbError.load(std::memory_order_acquire); }

  int FirmwareVersion();
  void ResetDevice();
  int SetSpiMode(bool on);
  int ReadFlash(int page, std::uint8_t* dst);
  int WriteFlash(int page, const std::uint8_t* src);
  int ClearFlash(int sector);

  bool InitializeCDCE6214();  // false once a write failed
  bool WriteSingleCDCIReg(std::uint16_t reg, std::uint16_t value);
  bool SetDACClock(double rateHz);

  int DirectReadStatusBits(float& temp, std::uint8_t& waveformID, bool& statusLatch);
  int DirectReadTemp(float& temp);
  float LastTemperature() const { return lastTemperature.load(std::memory_order_relaxed); }
  std::uint8_t LastWaveformID() const { return lastWaveformID.load(std::memory_order_relaxed); }
  // Status reads begun on this object so far, and the waveform-identity bit
  // of the last one collected with its number: number << 1 | bit. A report
  // whose number is above an earlier StatusReadsBegun() was read after it.
  std::uint64_t StatusReadsBegun() const { return statusReads.load(std::memory_order_acquire); }
  std::uint64_t WaveformReport() const { return waveformReport.load(std::memory_order_acquire); }
  bool StatusLatch() const { return statusLatch.load(std::memory_order_relaxed); }

  // With `hold` the transfer is filled but kept back, to leave together with
  // the next one sent without it (or with FinishCommands or SubmitHeld).
  void SendCommand(USBCommand& cmd, bool hold = false);
  void SubmitHeld();
  void FinishCommands();
  // Transfers in flight, those held back included.
  int ActiveXfers() const;

  std::uint32_t ReadLMXSPIReg(int reg);
  void ConfigLMXSPI(const std::uint32_t* words, long n);
  void ReconfigLMXFreq(std::uint32_t n, std::uint32_t num, std::uint32_t den);
  // False when the lock field did not read "locked" within kLockPollLimit
  // read-backs or the connection failed.
  bool GetCBBVals(std::uint32_t& vcoSel, std::uint32_t& capCtrl, std::uint32_t& dacISet);

  // One vendor request; true when the connection is in the failed state
  // afterwards. With the sticky error already set nothing is sent.
  bool CtrlWriteImm(VendorRequest request, const std::uint8_t* data = nullptr, std::uint16_t len = 0);
  bool CtrlWriteImm(VendorRequest request, std::uint16_t index, const std::uint8_t* data = nullptr,
                    std::uint16_t len = 0);
  bool CtrlReadImm(VendorRequest request, std::uint8_t* data, std::uint16_t len);
  bool CtrlReadImm(VendorRequest request, std::uint16_t index, std::uint8_t* data, std::uint16_t len);

 private:
  bool XferDataIn(std::uint8_t* dst, int len);
  void BeginStatusRead();
  void CollectStatusRead();
  void NoteWaveformReport();
  void Fail() { usbError.store(true, std::memory_order_release); }
  void ReleaseAll();

  bool deviceConnected = false;
  int serialNumber = 0;
  PxgDeviceType deviceType = PXG41;
  libusb_device_handle* handle = nullptr;
  std::array<std::unique_ptr<BulkTransfer>, kRingTransfers> ring;
  std::unique_ptr<ControlTransfer> control;
  int ringIndex = 0;
  int held = 0;  // filled slots before ringIndex not yet submitted
  std::atomic<bool> usbError{false};
  std::atomic<float> lastTemperature{0.0f};
  std::atomic<std::uint8_t> lastWaveformID{0};
  std::atomic<std::uint64_t> statusReads{0};
  std::atomic<std::uint64_t> waveformReport{0};
  std::atomic<bool> statusLatch{false};
};
