#pragma once
// One open unit of either model: its USB connection, calibration, settings
// and the sample pipeline with its filter and transmit threads.
//
// Setters that must take effect in order with the samples queue an action
// into the pipeline; changes that need a quiet pipeline (sample rate,
// reference, reference DAC, RF state) drain it first and then send their
// words directly.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "model.h"
#include "pxg_api.h"
#include "pxk/types.h"
#include "tx_queue.h"

class USBDevice;
class USBCommand;
class Calibration;
class Impairments;
struct PxgCBBData;
struct Pxg41CalData;
struct Pxg52CalData;
struct ResampleState;
struct CorrectionPeak;

namespace pxg {

constexpr int kRingCapacity = 10485760;
constexpr int MAX_FILTER_OUTPUT_SZ = 1048576;
constexpr int kQueueCapacity = 4096;
constexpr int kMaxPendingFreq = 512;

// Discovery, connect and disconnect all touch the process's set of claimed
// serial numbers; they take this lock so an open on a worker thread and a
// listing on another never meet inside it.
std::mutex& UsbRegistryMutex();

// Doubles a repeating pattern until it holds at least 10 ms of samples at the
// rate, so each submission of it is a sizeable one.
void GrowPattern(std::vector<c32>* pattern, double sampleRate);

bool IsBusyThreadActive();
void SetBusyThreadActive(bool on);

// Lock order. A thread that holds more than one of these took them in this
// order (a lock may be skipped, never taken out of order):
//   1. the handle's pattern lock (pxg_api.cpp; the pattern thread, which
//      calls SubmitIQ, never takes it, and is joined only by a thread that
//      holds none of the locks below);
//   2. callMutex_ (recursive; the caller's pipeline operations and setters);
//   3. UsbRegistryMutex(), then the USB layer's registry of claimed serials;
//   4. usbMutex_;
//   5. calMutex_, planMutex_ (never both at once);
// and, as leaves that are held only around their own data and under which no
// other lock is taken: the device table's lock (pxg_api.cpp; a slot's look-up,
// filling or emptying, never a call into a Device), impairMutex_ and each
// action queue's own mutex. The filter and transmit threads take only 4, 5
// and the leaves, never callMutex_, so a caller holding callMutex_ may wait
// for them.
class Device {
 public:
  Device();
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  PxgStatus Open(int serialNumber);
  void Close(bool disconnect);

  bool IsOpen() const { return open_.load(std::memory_order_acquire); }
  bool IsIdle();
  // The row of the model table of the unit (of the PXG41 until one is open).
  const ModelTraits& Model() const { return *model_.load(std::memory_order_acquire); }
  int GetSerialNumber() const;
  PxgDeviceType GetDeviceType() const;
  int GetFirmwareVersion() const { return firmwareVersion_; }
  PxgStatus GetUSBStatus() const;
  void ResetDevice();

  PxgStatus GetFrequency(double* hz) const;
  PxgStatus GetSampleRate(double* rate) const;
  PxgStatus GetLevel(double* dBm) const;
  PxgStatus GetIQScale(double* scale) const;
  // The highest level the unit makes at its frequency, rate, temperature and
  // corrections without the DAC clipping the I/Q vector.
  PxgStatus GetMaxLevel(double* dBm) const;
  PxgStatus GetTriggerLength(double* seconds) const;
  PxgStatus GetTimebase(PxgTimebaseState* state) const;
  PxgStatus GetTimebaseOffset(double* ppm) const;
  PxgStatus GetRFOutputState(PxgBool* on) const;
  PxgStatus GetDigitalTuning(PxgBool* on) const;
  PxgStatus GetUserIQOffset(int16_t* i, int16_t* q) const;
  PxgStatus GetDAC(uint16_t* value) const;
  // Output rate of the interpolation plan a sample rate gets at the current
  // frequency (the rate the impairment vectors are applied at).
  double PlanOutputRate(double rate) const;
  PxgStatus GetTemp(float* degreesC);
  int GetInputFilterDelay() const;
  int GetOutputFilterDelay() const;

  PxgStatus SetFrequency(double hz);
  PxgStatus SetSampleRate(double rate, bool force);
  // The rate, then a retune to the frequency in force, as one call: a
  // frequency another thread sets meanwhile is applied after it, never undone.
  PxgStatus SetSampleRateAndRetune(double rate);
  // Refreshes the calibration's temperature, then the rate (sent again only
  // when it differs from the one asked for), the frequency and the level in
  // force, as one call; the first failure of its steps.
  PxgStatus Recal();
  PxgStatus SetLevel(double dBm);
  PxgStatus SetGainAttenScale(int gainIndex, int attenIndex, double scale);
  PxgStatus SetAtten(int dB);
  PxgStatus SetTriggerLength(double seconds);
  PxgStatus SetTimebase(PxgTimebaseState state);
  PxgStatus SetTimebaseOffset(double ppm);
  PxgStatus SetDAC(uint16_t value);
  PxgStatus SetUserIQOffset(int i, int q);
  PxgStatus SetRFOutputState(bool on);
  PxgStatus SetDigitalTuning(bool on);
  PxgStatus SetImbalanceCorrectionMode(PxgImbalanceCorrectionMode mode);
  PxgStatus SetImpairAdd(const c32* v, int n);
  PxgStatus SetImpairMul(const c32* v, int n);
  PxgStatus ClearImpairments();

  PxgStatus SubmitIQ(const c32* samples, int n);
  PxgStatus SubmitTrigger();
  PxgStatus Flush();
  PxgStatus FlushAndWait();
  PxgStatus Abort();
  // Raises the abort that the caller's next Abort() completes, before the
  // caller waits for its locks: a submission blocked on a full ring under
  // them then drains at once instead of at the unit's pace.
  void AnnounceAbort();

  // Service forwards: calibration block and adjust mode, flash pages.
  PxgStatus SetAdjustMode(bool on, int index);
  PxgStatus SetCalData(const Pxg41CalData& block);
  PxgStatus SetCalData(const Pxg52CalData& block);
  PxgStatus GetCalData(Pxg41CalData& block);
  PxgStatus GetCalData(Pxg52CalData& block);
  int GetAvailableDACSlots();
  PxgStatus SetSpiMode(bool on);
  PxgStatus ReadFlash(int page, uint8_t* dst);
  PxgStatus WriteFlash(int page, const uint8_t* src);
  PxgStatus ClearFlash(int sector);

  void ToggleWaveformID();
  bool WaitForWaveformID(int milliseconds);

  // Ring free counts, for checks that nothing stays reserved.
  int InputRingFree() const { return inputRing_.FreeCount(); }
  int OutputRingFree() const { return outputRing_.FreeCount(); }
  int PendingFrequencyChanges() const { return pendingFreqCount_.load(); }

 private:
  // Pipeline (tx_queue.cpp).
  void FilterThread();
  void TxThread();
  // The transmit thread's steps; its state lives in TxState (tx_queue.cpp).
  struct TxState;
  void TxSend(TxState& s);
  void TxSendStart(TxState& s);
  void TxAppend(TxState& s, const uint32_t* words, int n);
  void TxEndStream(TxState& s);
  int TxControlWords(const TxState& s, uint32_t* words, bool rfOff, const TxQueueItem& item, bool dac3x) const;
  IQ16 TxOffset(const TxState& s) const;
  void TxFrequency(TxState& s, const TxQueueItem& item, const ResampleState& plan, int settle);
  void TxLevel(TxState& s, const TxQueueItem& item, const ResampleState& plan, int settle);
  void TxSamples(TxState& s, const TxQueueItem& item);
  void TxTrigger(TxState& s, const TxQueueItem& item, const ResampleState& plan, int settle);
  bool TxKeepForAbort(TxState& s, const TxQueueItem& item);
  void TxAfterAbort(TxState& s, const ResampleState& plan, int settle);
  void TxMarker(TxState& s, const TxQueueItem& item, const ResampleState& plan, int settle);
  PxgStatus FlushLocked();
  void QueueAction(const TxQueueItem& item);
  void SendTxBuffer(USBCommand& cmd, bool hold = false);
  bool IsIdleLocked();
  ResampleState PlanCopy() const;

  // Settings helpers (device.cpp).
  PxgStatus QueueFrequencyAction();
  void QueueLevelAction();
  void SendControlWord(bool rfOff);
  void SendWords(const uint32_t* words, int n);
  int ControlWords(uint32_t* words, bool rfOff, int attenIndex, int gainIndex, double freqHz) const;
  void UpdateUsbFailed();
  void PrepareImageReject(TxQueueItem* item);
  // Largest digital scale at which a signal of amplitude 1 stays inside the
  // DAC's range after the imbalance correction and the I/Q offsets added
  // after it (calMutex_ held).
  double ScaleLimitLocked(int attenIndex, const CorrectionPeak& peak);
  // The imbalance correction's peak gains at the calibration's present
  // frequency and temperature and this output rate (calMutex_ held).
  CorrectionPeak CorrectionPeakLocked(double outputRate);
  // Path and scale for level_, the scale held to the limit, and maxLevel_
  // (calMutex_ held, not with a manual gain and attenuator).
  void ChooseLevelLocked(double outputRate);

  std::atomic<bool> open_{false};
  std::thread txThread_;
  std::thread filterThread_;
  Semaphore flushDone_;
  Semaphore abortDone_;

  std::unique_ptr<USBDevice> usb_;
  std::unique_ptr<Calibration> cal_;
  // The calibration answers the caller's setters and temperature reads,
  // which may come from different threads.
  std::mutex calMutex_;
  // The last image-reject pair whose peak was worked out, and that peak
  // (under calMutex_).
  bool peakCached_ = false;
  c32 peakTapsA_[kImageRejectTaps] = {};
  c32 peakTapsB_[kImageRejectTaps] = {};
  double peakI_ = 0.0;
  double peakQ_ = 0.0;
  std::unique_ptr<PxgCBBData> cbb_;

  ActionQueue filterQueue_{kQueueCapacity};
  ActionQueue txQueue_{kQueueCapacity};
  FilterBuffer inputRing_{kRingCapacity};
  FilterBuffer outputRing_{kRingCapacity};
  std::unique_ptr<USBCommand> cmd_;

  // Settings are written by the setters under callMutex_; atomics let the
  // getters and the threads read them from anywhere.
  int firmwareVersion_ = 0;
  // Chosen when the unit is connected, before any thread of the pipeline runs.
  std::atomic<const ModelTraits*> model_{&Traits(PXG41)};
  std::atomic<bool> rfOn_{true};
  bool manualGainAtten_ = false;
  std::atomic<int> timebase_{0};
  std::atomic<double> frequency_{1e9};
  std::atomic<bool> lowFreqMode_{false};
  std::atomic<bool> lowFreqUpper_{false};
  double requestedSampleRate_ = 50e6;
  std::atomic<double> level_{-100.0};
  std::atomic<int> attenIndex_{8};
  std::atomic<int> gainIndex_{2};
  std::atomic<double> triggerLength_{1e-5};
  std::atomic<double> iqScale_{0.5};
  std::atomic<double> maxLevel_{10.0};
  std::atomic<uint16_t> dacValue_{43254};
  std::atomic<double> timebaseOffset_{0.0};
  // The plan is replaced only while the pipeline is drained; the threads read
  // it afterwards. The mutex keeps a reader on another thread from seeing a
  // half-written copy.
  mutable std::mutex planMutex_;
  std::unique_ptr<ResampleState> plan_;
  bool flushed_ = true;
  std::atomic<bool> digitalTuning_{true};
  std::atomic<uint32_t> userIQOffset_{0};  // I low, Q high, as the wire has it
  std::atomic<int> pendingFreqCount_{0};
  std::atomic<bool> abortPending_{false};
  std::atomic<bool> waveformID_{false};
  // Status reads begun before the last identity flip; only a later report
  // counts as the unit's answer to it.
  std::atomic<uint64_t> readsBeforeFlip_{0};
  std::unique_ptr<Impairments> impairments_;
  std::mutex impairMutex_;
  std::atomic<int> imbalanceMode_{0};

  // Serialises the callers' pipeline operations (submissions, flushes, aborts
  // and setters), so two threads never interleave a flush and an abort.
  std::recursive_mutex callMutex_;
  // One lock for every USB request of this unit: the transmit thread's sends
  // and status reads and the caller's direct requests never overlap.
  mutable std::mutex usbMutex_;
  std::atomic<bool> usbFailed_{false};
  std::atomic<float> lastTemp_{0.0f};
  std::atomic<uint64_t> waveformReport_{0};  // as USBDevice::WaveformReport
  // Items queued and not yet handled by the transmit thread, and whether the
  // transmit thread holds words it has not sent yet: together with the USB
  // ring they say whether the pipeline is at rest.
  std::atomic<int> outstanding_{0};
  std::atomic<bool> txHasWords_{false};
};

}  // namespace pxg
