// The device object: open, close, settings and the setters that either queue
// an action or drain the pipeline and send their words directly.

#include "device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "cal.h"
#include "filter.h"
#include "impairments.h"
#include "lib.h"
#include "lmx2594.h"
#include "pxg41_cal_format.h"
#include "pxg41_cmds.h"
#include "pxk/assert.h"
#include "usb.h"

namespace pxg {

namespace {

// On models with a low-frequency path, carriers up to the first limit use it, and those above the
// second limit take its upper part: 5 MHz is lower, 10 MHz and 17.5 MHz are upper, 20 MHz is on
// the normal path.
constexpr double kLowFreqModeMaxHz = 17.5e6;
constexpr double kLowFreqUpperHz = 8.6e6;

uint32_t PackIQ(int16_t i, int16_t q) {
  return static_cast<uint32_t>(static_cast<uint16_t>(i)) | (static_cast<uint32_t>(static_cast<uint16_t>(q)) << 16);
}

int16_t Clamp16(int v, int lo, int hi) { return static_cast<int16_t>(std::min(std::max(v, lo), hi)); }

}  // namespace

// One lock for the whole process, unlike the per-object usbMutex_, so that connecting one unit
// cannot run alongside another object's connect.
std::mutex& UsbRegistryMutex() {
  // Never destroyed: a device closed during exit still takes it.
  static std::mutex* m = new std::mutex;
  return *m;
}

// The plan starts as that of 50 MHz on the normal path, so PlanCopy has a valid plan to return
// before Open sets a rate.
Device::Device()
    : usb_(std::make_unique<USBDevice>()),
      cal_(std::make_unique<Calibration>()),
      cbb_(std::make_unique<PxgCBBData>()),
      cmd_(std::make_unique<USBCommand>()),
      plan_(std::make_unique<ResampleState>(GetResampleState(50e6, false))),
      impairments_(std::make_unique<Impairments>()) {}

// Close joins both threads before any member they use is destroyed; on an object that is already
// closed it does nothing.
Device::~Device() {
  Close(true);
  std::lock_guard<std::mutex> lock(UsbRegistryMutex());
  usb_.reset();  // a connection left open by a close without disconnection
}


int Device::GetSerialNumber() const { return usb_->SerialNumber(); }
PxgDeviceType Device::GetDeviceType() const { return Model().type; }

PxgStatus Device::GetUSBStatus() const {
  return (usbFailed_.load(std::memory_order_acquire) || usb_->HasFailed()) ? -5 : 0;
}

void Device::UpdateUsbFailed() {
  if (usb_->HasFailed()) usbFailed_.store(true, std::memory_order_release);
}

void Device::ResetDevice() {
  std::lock_guard<std::mutex> lock(usbMutex_);
  usb_->ResetDevice();
  UpdateUsbFailed();
}

// Connects, loads the calibration, powers up the unit, starts the threads and then applies the
// stored settings through the ordinary setters. Returns -1 if already open or not connected, -5 if
// the calibration could not be read, and 3 if its checksum was wrong; with 3 the device is open
// and usable.
PxgStatus Device::Open(int serialNumber) {
  if (IsOpen()) return -1;
  {
    std::lock_guard<std::mutex> lock(UsbRegistryMutex());
    // A connection still held after Close(false) also ends here with -1.
    if (usb_->IsConnected() || !usb_->Connect(serialNumber)) return -1;
  }
  PxgStatus status = 0;
  {
    std::lock_guard<std::mutex> lock(usbMutex_);
    firmwareVersion_ = usb_->FirmwareVersion();
    // LoadCalibration needs SPI mode on while it reads flash; it goes off again before the clock
    // generator and control words are sent.
    usb_->SetSpiMode(true);
    const PxgDeviceType model = usb_->GetDeviceType();
    model_.store(&Traits(model), std::memory_order_release);
    {
      // Lock order is usbMutex_ before calMutex_. Code holding calMutex_ must not take usbMutex_,
      // which is why the other methods close their calibration block first.
      std::lock_guard<std::mutex> calLock(calMutex_);
      cal_->SetDeviceType(model);
      const int calStatus = LoadCalibration(*usb_, *cal_, *cbb_, model, serialNumber);
      status = calStatus == 3 ? 3 : 0;
      if (calStatus < 0 || usb_->HasFailed()) status = -5;
    }
    usb_->SetSpiMode(false);
    // A unit whose calibration could not be read is not usable: running on
    // defaults over a dead connection would only fail later, less clearly.
    if (status < 0) {
      usb_->Disconnect();
      return status;
    }
    usb_->InitializeCDCE6214();
    SystemSleep(50);

    uint32_t words[64];
    int index = 0;
    InitializePowerAndTimebase(index, words);
    LMX2594::AddInitialize(index, words);
    // The three builders fill one buffer back to back, with index as the running length, so all
    // power-up words leave in a single command.
    index += ControlWords(words + index, !rfOn_.load(), attenIndex_, gainIndex_, frequency_.load());
    cmd_->AddWords(words, index);
    usb_->SendCommand(*cmd_);
    usb_->FinishCommands();
    cmd_->Clear();
    UpdateUsbFailed();
  }

  // Raised before the threads are created, so neither can start on an object that still reads as
  // closed.
  open_.store(true, std::memory_order_release);
  txThread_ = std::thread(&Device::TxThread, this);
  IncreaseThreadPriority(txThread_);
  filterThread_ = std::thread(&Device::FilterThread, this);

  float temp = 0.0f;
  {
    std::lock_guard<std::mutex> lock(usbMutex_);
    usb_->DirectReadTemp(temp);
    lastTemp_ = temp;
    UpdateUsbFailed();
  }
  uint16_t dac = 0;
  {
    std::lock_guard<std::mutex> calLock(calMutex_);
    // The calibration must know the temperature before the rate, frequency and level calls below,
    // because path levels are interpolated over it.
    cal_->SetTemp(temp);
    dac = cal_->GetDACSetting();
  }
  SetDAC(dac);

  // Forced, because the argument equals the stored rate and SetSampleRate would otherwise return
  // without programming the DAC clock.
  SetSampleRate(requestedSampleRate_, true);
  SetFrequency(frequency_.load());
  SetLevel(level_);
  FlushAndWait();
  return status;
}

// Stops the threads, drops what is queued, then switches the RF output off with words sent
// directly. With `disconnect` false the USB connection stays up until the destructor. Does nothing
// on a closed device.
void Device::Close(bool disconnect) {
  if (!IsOpen()) return;
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  open_.store(false, std::memory_order_release);
  // Wakes a thread waiting on its queue; otherwise the joins below could wait for work that never
  // comes.
  filterQueue_.Signal().Post();
  txQueue_.Signal().Post();
  txThread_.join();
  filterThread_.join();
  // What was still queued is dropped with the object.
  filterQueue_.Clear();
  txQueue_.Clear();
  // The dropped items will never complete, so the count of outstanding work has to be reset by
  // hand.
  outstanding_.store(0);
  txHasWords_.store(false);
  {
    std::lock_guard<std::mutex> lock(usbMutex_);
    usb_->FinishCommands();
    // Cleared along with the hardware, so that GetRFOutputState reports off after a close.
    rfOn_ = false;
    uint32_t words[16];
    const int n = ControlWords(words, true, attenIndex_, gainIndex_, frequency_.load());
    cmd_->Clear();
    cmd_->AddWords(words, n);
    usb_->SendCommand(*cmd_);
    usb_->FinishCommands();
    cmd_->Clear();
    UpdateUsbFailed();
  }
  if (disconnect) {
    std::lock_guard<std::mutex> lock(UsbRegistryMutex());
    if (usb_->IsConnected()) usb_->Disconnect();
  }
}

// Only builds the words and returns their count; the caller sends them. PlanCopy takes planMutex_
// here, and Open and Close call this with usbMutex_ held, so code holding planMutex_ must not take
// usbMutex_.
int Device::ControlWords(uint32_t* words, bool rfOff, int attenIndex, int gainIndex, double freqHz) const {
  const bool dac3x = PlanCopy().dac3x;
  ControlWordInputs in;
  in.dac3x = dac3x;
  in.atten = attenIndex;
  in.internalRef = timebase_.load() == PxgTimebaseInternal;
  in.freqHz = freqHz;
  in.gain = gainIndex;
  in.rfOff = rfOff;
  in.lowFreqUpper = lowFreqUpper_.load();
  return Model().controlWords(words, in);
}

// Caller holds usbMutex_ and the pipeline is at rest.
void Device::SendWords(const uint32_t* words, int n) {
  cmd_->Clear();
  cmd_->AddWords(words, n);
  usb_->SendCommand(*cmd_);
  usb_->FinishCommands();
  cmd_->Clear();
  UpdateUsbFailed();
}

// Takes usbMutex_ itself, so it must not be called with that lock held, and the pipeline must be
// at rest as for SendWords.
void Device::SendControlWord(bool rfOff) {
  uint32_t words[16];
  const int n = ControlWords(words, rfOff, attenIndex_, gainIndex_, frequency_.load());
  std::lock_guard<std::mutex> lock(usbMutex_);
  SendWords(words, n);
}

// Returns a copy, so a caller works with one consistent plan even if SetSampleRate replaces it
// meanwhile.
ResampleState Device::PlanCopy() const {
  std::lock_guard<std::mutex> lock(planMutex_);
  return *plan_;
}

PxgStatus Device::GetFrequency(double* hz) const {
  *hz = frequency_.load();
  return 0;
}
PxgStatus Device::GetSampleRate(double* rate) const {
  *rate = PlanCopy().inputRate;
  return 0;
}
// Tells which output rate a requested rate would get in the present frequency mode, without
// changing the current plan.
double Device::PlanOutputRate(double rate) const { return GetResampleState(rate, lowFreqMode_.load()).outputRate; }
PxgStatus Device::GetLevel(double* dBm) const {
  *dBm = level_;
  return 0;
}
PxgStatus Device::GetIQScale(double* scale) const {
  *scale = iqScale_;
  return 0;
}
PxgStatus Device::GetMaxLevel(double* dBm) const {
  *dBm = maxLevel_;
  return 0;
}

// 16-bit DAC, full scale 1.0 at 32768 counts; the largest code I can carry is
// 32766 (bit 0 is the marker's neighbour and sent clear), Q 32767.
CorrectionPeak Device::CorrectionPeakLocked(double outputRate) {
  // Caller holds calMutex_. The calibration must already have the new frequency, since filters and
  // mean imbalance are computed for the one it holds.
  c32 a[kImageRejectTaps], b[kImageRejectTaps];
  double amp = 1.0, phase = 0.0;
  cal_->GetImageRejectFilters(a, b, outputRate, amp, phase);
  if (imbalanceMode_.load() == 1) return SinglePointPeak(amp, phase);
  // A level change at the same frequency and rate meets the same filters.
  if (peakCached_ && std::memcmp(a, peakTapsA_, sizeof a) == 0 && std::memcmp(b, peakTapsB_, sizeof b) == 0)
    return {peakI_, peakQ_};
  const CorrectionPeak peak = ImageRejectPeak(a, b, kImageRejectTaps);
  peakI_ = peak.i;
  peakQ_ = peak.q;
  std::memcpy(peakTapsA_, a, sizeof a);
  std::memcpy(peakTapsB_, b, sizeof b);
  peakCached_ = true;
  return peak;
}

double Device::ScaleLimitLocked(int attenIndex, const CorrectionPeak& g) {
  const IQ16 calOffset = cal_->GetIQOffset16sc(attenIndex);
  const uint32_t user = userIQOffset_.load();
  const double offI = std::abs(int(calOffset.i) + int(static_cast<int16_t>(user & 0xFFFF)));
  const double offQ = std::abs(int(calOffset.q) + int(static_cast<int16_t>(user >> 16)));
  // The interpolation filters pass a tone with a gain within a hair of 1;
  // the margin keeps rounding and that ripple off the largest code.
  constexpr double kMargin = 0.998;
  const double limitI = (32766.0 - offI) / (32768.0 * g.i);
  const double limitQ = (32766.0 - offQ) / (32768.0 * g.q);
  return std::max(0.0, std::min({1.0, limitI, limitQ}) * kMargin);
}

// Caller holds calMutex_. Picks the RF path for level_, then caps the scale so the corrections
// cannot drive the DAC past its largest code. A capped scale means less output than level_ asks
// for; maxLevel_ tells what the strongest path reaches under the same cap.
void Device::ChooseLevelLocked(double outputRate) {
  double wanted = 0.0;
  const RFConfig rf = cal_->GetRFConfig(level_, &wanted);
  gainIndex_ = rf.gainIndex;
  attenIndex_ = rf.attenIndex;
  const CorrectionPeak g = CorrectionPeakLocked(outputRate);
  iqScale_ = std::min(rf.digitalScale, ScaleLimitLocked(rf.attenIndex, g));
  const RFConfig top = cal_->TopConfig();
  maxLevel_ = cal_->TopLevelAt(ScaleLimitLocked(top.attenIndex, g));
}
PxgStatus Device::GetTriggerLength(double* seconds) const {
  *seconds = triggerLength_.load();
  return 0;
}
PxgStatus Device::GetTimebase(PxgTimebaseState* state) const {
  *state = static_cast<PxgTimebaseState>(timebase_.load());
  return 0;
}
PxgStatus Device::GetTimebaseOffset(double* ppm) const {
  *ppm = timebaseOffset_;
  return GetUSBStatus();
}
PxgStatus Device::GetRFOutputState(PxgBool* on) const {
  *on = rfOn_.load() ? PxgTrue : PxgFalse;
  return GetUSBStatus();
}
PxgStatus Device::GetDigitalTuning(PxgBool* on) const {
  *on = digitalTuning_.load() ? PxgTrue : PxgFalse;
  return 0;
}
PxgStatus Device::GetUserIQOffset(int16_t* i, int16_t* q) const {
  const uint32_t v = userIQOffset_.load();
  *i = static_cast<int16_t>(v & 0xFFFF);
  *q = static_cast<int16_t>(v >> 16);
  return 0;
}
PxgStatus Device::GetDAC(uint16_t* value) const {
  *value = dacValue_;
  return 0;
}

// Reads the sensor only when the pipeline is idle; while streaming it returns the last reading
// instead of waiting. The calibration gets the value either way, but gain and offsets change only
// with the next frequency, level or rate call.
PxgStatus Device::GetTemp(float* degreesC) {
  float t = lastTemp_.load();
  {
    std::lock_guard<std::mutex> lock(usbMutex_);
    if (IsIdleLocked()) {
      usb_->DirectReadTemp(t);
      lastTemp_ = t;
      UpdateUsbFailed();
    }
  }
  *degreesC = t;
  {
    std::lock_guard<std::mutex> calLock(calMutex_);
    cal_->SetTemp(t);
  }
  return GetUSBStatus();
}

// In output samples: the resampler's delay plus 16 / 2 - 1 = 7 for the image-reject taps, which
// mode 1 does not use.
int Device::GetOutputFilterDelay() const {
  return PlanCopy().delay + (imbalanceMode_.load() == 1 ? 0 : kImageRejectTaps / 2 - 1);
}

// Rounded up to whole input samples: 39 output samples at a ratio of 4 give (39 + 3) / 4 = 10.
int Device::GetInputFilterDelay() const {
  const int ratio = PlanCopy().ResampleRatio();
  return (GetOutputFilterDelay() + ratio - 1) / ratio;
}

// The filters follow the frequency held by the calibration, not item->frequency, so SetFrequency
// updates the calibration before it queues.
void Device::PrepareImageReject(TxQueueItem* item) {
  const double outputRate = PlanCopy().outputRate;
  std::lock_guard<std::mutex> calLock(calMutex_);
  cal_->GetImageRejectFilters(item->filterA, item->filterB, outputRate, item->imbalanceGain, item->imbalancePhase);
}

// Takes a snapshot of everything the retune needs, so later setter calls do not alter an action
// already queued.
PxgStatus Device::QueueFrequencyAction() {
  TxQueueItem item;
  item.action = kTxSetFreq;
  item.frequency = frequency_.load();
  item.gainIndex = gainIndex_;
  item.attenIndex = attenIndex_;
  item.iqScale = iqScale_;
  // Derived from the frequency itself, because SetFrequency queues this action before it updates
  // lowFreqMode_ and lowFreqUpper_.
  item.lowFreqMode = Model().lowFrequencyPath && item.frequency <= kLowFreqModeMaxHz;
  item.lowFreqUpper = item.lowFreqMode && item.frequency > kLowFreqUpperHz;
  {
    std::lock_guard<std::mutex> calLock(calMutex_);
    item.calIQOffset = cal_->GetIQOffset16sc(attenIndex_);
  }
  PrepareImageReject(&item);
  // Counted before queueing, so the count never lags behind an action already in the queue.
  pendingFreqCount_.fetch_add(1);
  QueueAction(item);
  return 0;
}

// Queues a retune, and re-plans the sample rate when the carrier enters or leaves the
// low-frequency path or crosses between its two parts.
PxgStatus Device::SetFrequency(double hz) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  if (!flushed_) FlushLocked();
  const auto start = std::chrono::steady_clock::now();
  // Holds the caller back while too many retunes are pending. After about a second it gives up
  // with -11, before the calibration or frequency_ has been touched.
  while (pendingFreqCount_.load() >= kMaxPendingFreq) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(999)) return -11;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double outputRate = PlanCopy().outputRate;
  {
    std::lock_guard<std::mutex> calLock(calMutex_);
    // Must come before ChooseLevelLocked, which looks up path, offset and filters at the
    // calibration's frequency.
    cal_->SetFrequency(hz);
    if (!manualGainAtten_) ChooseLevelLocked(outputRate);
  }
  frequency_.store(hz);
  QueueFrequencyAction();

  if (Model().lowFrequencyPath) {
    bool replan = false;
    if (hz <= kLowFreqModeMaxHz) {
      const bool upper = hz > kLowFreqUpperHz;
      // Going from 5 to 10 MHz switches parts and needs a new plan; 10 to 12 MHz does not.
      if (!lowFreqMode_.load() || lowFreqUpper_.load() != upper) {
        lowFreqMode_ = true;
        lowFreqUpper_ = upper;
        replan = true;
      }
    } else if (lowFreqMode_.load()) {
      lowFreqMode_ = false;
      lowFreqUpper_ = false;
      replan = true;
    }
    if (replan) {
      SetSampleRate(requestedSampleRate_, true);
      // The action above was planned for the old output rate; the residual
      // shift and the image-reject pair must follow the new one.
      QueueFrequencyAction();
    }
  }
  return 0;
}

// Drains the pipeline, mutes the output, swaps plan and DAC clock, waits, restores the output and
// queues the matching action. An unchanged rate returns at once unless `force` is set, which
// callers need when only the frequency mode has changed.
PxgStatus Device::SetSampleRate(double rate, bool force) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  if (!force && rate == requestedSampleRate_) return 0;
  requestedSampleRate_ = rate;
  FlushAndWait();
  // The RF stays off while the DAC clock changes and settles. The call after the wait builds its
  // words from the new plan and restores the state in rfOn_.
  SendControlWord(true);
  {
    const ResampleState next = GetResampleState(rate, lowFreqMode_.load());
    {
      std::lock_guard<std::mutex> lock(planMutex_);
      *plan_ = next;
    }
    std::lock_guard<std::mutex> lock(usbMutex_);
    usb_->SetDACClock(next.DeviceDACRate());
    UpdateUsbFailed();
  }
  SystemSleep(50);
  SendControlWord(!rfOn_.load());
  TxQueueItem item;
  item.action = kTxSetSampleRate;
  item.frequency = frequency_.load();
  item.lowFreqMode = lowFreqMode_.load();
  item.lowFreqUpper = lowFreqUpper_.load();
  PrepareImageReject(&item);
  QueueAction(item);
  if (!manualGainAtten_) {
    // The corrections' headroom depends on the output rate.
    const double before = iqScale_;
    const double outputRate = PlanCopy().outputRate;
    {
      std::lock_guard<std::mutex> calLock(calMutex_);
      ChooseLevelLocked(outputRate);
    }
    if (iqScale_ != before) QueueLevelAction();
  }
  FlushAndWait();
  return 0;
}

// Retunes even when the rate was unchanged, so the frequency action always follows the plan now in
// force.
PxgStatus Device::SetSampleRateAndRetune(double rate) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  const PxgStatus status = SetSampleRate(rate, false);
  if (status >= 0) SetFrequency(frequency_.load());
  return status;
}

PxgStatus Device::Recal() {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  // Every step runs whatever the one before returned; the first failure is
  // the answer.
  PxgStatus first = 0;
  // Only negative values count as failures; positive ones are notices and do not become the
  // result.
  auto step = [&first](PxgStatus s) {
    if (first >= 0 && s < 0) first = s;
  };
  float temp = 0.0f;
  step(GetTemp(&temp));
  // The rate is sent again only if it differs from the one asked for; the
  // retune below then follows it (one retune, at the new temperature).
  step(SetSampleRate(PlanCopy().inputRate, false));
  step(SetFrequency(frequency_.load()));
  // SetLevel also ends manual gain and attenuator mode, so after a recalibration the output
  // follows level_ again.
  step(SetLevel(level_.load()));
  step(GetUSBStatus());
  return first;
}

// Takes no lock, so it can be called while another thread is inside a setter holding callMutex_.
void Device::AnnounceAbort() { abortPending_.store(true, std::memory_order_seq_cst); }

void Device::QueueLevelAction() {
  TxQueueItem item;
  item.action = kTxSetLevel;
  item.frequency = frequency_.load();
  item.lowFreqMode = lowFreqMode_.load();
  item.lowFreqUpper = lowFreqUpper_.load();
  item.gainIndex = gainIndex_;
  item.attenIndex = attenIndex_;
  item.iqScale = iqScale_;
  if (Model().iqOffsetPerAttenuator) {
    // The carrier-leak correction depends on the attenuator, so the level
    // change carries the offset that goes with its attenuator.
    std::lock_guard<std::mutex> calLock(calMutex_);
    item.calIQOffset = cal_->GetIQOffset16sc(attenIndex_);
    item.hasIQOffset = true;
  }
  QueueAction(item);
}

// Levels outside -120 to 10 dBm are clamped without a warning status: 15 is stored as 10, and
// GetLevel returns 10. Also ends manual mode.
PxgStatus Device::SetLevel(double dBm) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  const double level = std::min(std::max(dBm, -120.0), 10.0);
  if (!flushed_) FlushLocked();
  manualGainAtten_ = false;
  level_ = level;
  const double outputRate = PlanCopy().outputRate;
  {
    std::lock_guard<std::mutex> calLock(calMutex_);
    ChooseLevelLocked(outputRate);
  }
  QueueLevelAction();
  return 0;
}

// Switches to manual mode: frequency and rate changes then leave these three values alone until
// SetLevel is called.
PxgStatus Device::SetGainAttenScale(int gainIndex, int attenIndex, double scale) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  manualGainAtten_ = true;
  gainIndex_ = gainIndex;
  attenIndex_ = attenIndex;
  iqScale_ = scale;
  QueueLevelAction();
  return 0;
}

// Splits the range over three gain steps, with the attenuator counting in 2 dB units within each.
// 10 gives gain 2, -10 gain 1 and -30 gain 0, each with attenuator 5. Odd values lose the
// remainder, so 9 acts like 10.
PxgStatus Device::SetAtten(int dB) {
  int gain = 0;
  int atten = 0;
  if (dB >= -1) {
    gain = 2;
    atten = (20 - dB) / 2;
  } else if (dB >= -21) {
    gain = 1;
    atten = -dB / 2;
  } else {
    gain = 0;
    atten = (-20 - dB) / 2;
  }
  return SetGainAttenScale(gain, atten, 0.5);
}

PxgStatus Device::SetTriggerLength(double seconds) {
  triggerLength_.store(seconds);
  return 0;
}

PxgStatus Device::SetTimebase(PxgTimebaseState state) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  if (timebase_.load() == state) return 0;
  // Stored only once the pipeline is drained: retunes queued before the call
  // still send the reference they were queued under.
  FlushAndWait();
  timebase_.store(state);
  SendControlWord(!rfOn_.load());
  return 0;
}

// Moves the reference DAC away from its calibrated setting: with setting 30000, 1000 counts per
// ppm and 1.5 ppm it becomes 31500. Returns 2 when the request or the resulting DAC value had to
// be clamped.
PxgStatus Device::SetTimebaseOffset(double ppm) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  if (ppm == timebaseOffset_) return 0;
  PxgStatus status = 0;
  double clamped = ppm;
  if (clamped < -2.0 || clamped > 2.0) {
    clamped = std::min(std::max(clamped, -2.0), 2.0);
    status = 2;
  }
  long dac = 0;
  {
    std::lock_guard<std::mutex> calLock(calMutex_);
    // Read as signed, so a DAC whose counts fall with rising ppm works too: 0xFF9C means -100
    // counts per ppm.
    const int16_t perPpm = static_cast<int16_t>(cal_->GetDACCountsPerPPM());
    dac = static_cast<long>(cal_->GetDACSetting()) + static_cast<long>(std::trunc(perPpm * clamped));
  }
  if (dac < 0 || dac > 65535) {
    dac = std::min(std::max(dac, 0L), 65535L);
    status = 2;
  }
  const PxgStatus r = SetDAC(static_cast<uint16_t>(dac));
  // A USB failure outranks the clamping notice.
  if (r != 0) status = r;
  timebaseOffset_ = clamped;
  return status;
}

PxgStatus Device::SetDAC(uint16_t value) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  FlushAndWait();
  {
    std::lock_guard<std::mutex> lock(usbMutex_);
    PXG_ASSERT(usb_->ActiveXfers() == 0);
    // The value occupies bits 8 to 23 of the second word, which are zero in the constant, so the
    // addition cannot carry: 0x1234 gives 0x1812342D.
    const uint32_t words[2] = {0x3800012Du, 0x1800002Du + (static_cast<uint32_t>(value) << 8)};
    SendWords(words, 2);
  }
  dacValue_ = value;
  return GetUSBStatus();
}

PxgStatus Device::SetUserIQOffset(int i, int q) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  int16_t curI = 0, curQ = 0;
  GetUserIQOffset(&curI, &curQ);
  if (i == curI && q == curQ) return 0;
  // Each part is held to 1024 counts either way, and the status is 2 if that changed anything.
  const int16_t ci = Clamp16(i, -1024, 1024);
  const int16_t cq = Clamp16(q, -1024, 1024);
  const PxgStatus status = (ci != i || cq != q) ? 2 : 0;
  // Stored only once the pipeline is drained: the transmit thread adds it to
  // every sample it sends, and samples submitted before the call leave with
  // the offset of their time.
  FlushAndWait();
  userIQOffset_.store(PackIQ(ci, cq));
  // Comes after the store, because the level choice inside SetFrequency takes its DAC headroom
  // from this offset.
  SetFrequency(frequency_.load());
  FlushAndWait();
  return status;
}

// Refuses with -11 unless the pipeline is idle, even when the state would not change. The lock is
// released after the check because SendControlWord takes it again.
PxgStatus Device::SetRFOutputState(bool on) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  {
    std::lock_guard<std::mutex> lock(usbMutex_);
    if (!IsIdleLocked()) return -11;
  }
  if (rfOn_.load() == on) return 0;
  rfOn_.store(on);
  SendControlWord(!on);
  return GetUSBStatus();
}

PxgStatus Device::SetDigitalTuning(bool on) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  if (digitalTuning_.load() == on) return 0;
  // Actions queued earlier finish under the old tuning mode; the retune below then runs under the
  // new one.
  FlushAndWait();
  digitalTuning_.store(on);
  SetFrequency(frequency_.load());
  return 0;
}

// Queues nothing: the delay getters follow the new mode at once, and the level choice reads it the
// next time it runs.
PxgStatus Device::SetImbalanceCorrectionMode(PxgImbalanceCorrectionMode mode) {
  imbalanceMode_.store(static_cast<int>(mode));
  return 0;
}

// The transmit thread reads the vectors while it applies them; swapping them
// under the lock it holds then means no call order frees memory in use.
PxgStatus Device::SetImpairAdd(const c32* v, int n) {
  std::lock_guard<std::mutex> lock(impairMutex_);
  impairments_->SetAdd(v, n);
  return 0;
}

PxgStatus Device::SetImpairMul(const c32* v, int n) {
  std::lock_guard<std::mutex> lock(impairMutex_);
  impairments_->SetMul(v, n);
  return 0;
}

PxgStatus Device::ClearImpairments() {
  std::lock_guard<std::mutex> lock(impairMutex_);
  impairments_->Clear();
  return 0;
}

// The last report may be a round of transfers old: after a restart it can
// show the old pattern's identity while the unit plays it, and the identity
// being one bit, match the flipped value by chance. Only reads begun after
// the flip tell what the unit plays.
void Device::ToggleWaveformID() {
  {
    std::lock_guard<std::mutex> lock(usbMutex_);
    readsBeforeFlip_.store(usb_->StatusReadsBegun());
  }
  waveformID_.store(!waveformID_.load());
}

// Polls until a report from a read begun after the toggle shows the wanted identity. Bit 0 of a
// report is the identity and the rest the read number: with `after` 10 and `want` 1, 23 (read 11)
// matches and 21 (read 10) does not. Returns false on timeout, but checks at least once.
bool Device::WaitForWaveformID(int milliseconds) {
  const auto start = std::chrono::steady_clock::now();
  const uint64_t after = readsBeforeFlip_.load();
  const uint64_t want = waveformID_.load() ? 1 : 0;
  for (;;) {
    const uint64_t report = waveformReport_.load();
    if ((report >> 1) > after && (report & 1) == want) return true;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(milliseconds)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Service calls run while the pipeline is at rest; the locks still keep them
// off the calibration and the connection while another thread uses either.
PxgStatus Device::SetAdjustMode(bool on, int index) {
  std::lock_guard<std::mutex> calLock(calMutex_);
  return cal_->SetAdjustMode(on, index);
}

// Changes the tables only; values already queued or sent stay as computed until the next
// frequency, level or rate call.
PxgStatus Device::SetCalData(const Pxg41CalData& block) {
  std::lock_guard<std::mutex> calLock(calMutex_);
  return cal_->SetCalData(block);
}

PxgStatus Device::SetCalData(const Pxg52CalData& block) {
  std::lock_guard<std::mutex> calLock(calMutex_);
  return cal_->SetCalData(block);
}

PxgStatus Device::GetCalData(Pxg41CalData& block) {
  std::lock_guard<std::mutex> calLock(calMutex_);
  return cal_->GetCalData(block);
}

PxgStatus Device::GetCalData(Pxg52CalData& block) {
  std::lock_guard<std::mutex> calLock(calMutex_);
  return cal_->GetCalData(block);
}

int Device::GetAvailableDACSlots() {
  std::lock_guard<std::mutex> calLock(calMutex_);
  return cal_->DACWritesAvailable();
}

// The flash calls below leave the SPI mode as it is, so their caller switches it on first, as Open
// does around LoadCalibration.
PxgStatus Device::SetSpiMode(bool on) {
  std::lock_guard<std::mutex> lock(usbMutex_);
  return usb_->SetSpiMode(on);
}

PxgStatus Device::ReadFlash(int page, uint8_t* dst) {
  std::lock_guard<std::mutex> lock(usbMutex_);
  return usb_->ReadFlash(page, dst);
}

PxgStatus Device::WriteFlash(int page, const uint8_t* src) {
  std::lock_guard<std::mutex> lock(usbMutex_);
  return usb_->WriteFlash(page, src);
}

PxgStatus Device::ClearFlash(int sector) {
  std::lock_guard<std::mutex> lock(usbMutex_);
  return usb_->ClearFlash(sector);
}

}  // namespace pxg
