/*
 * Simulates one signal generator in memory, so code above the DeviceApi interface can run without
 * hardware and its calls can be checked afterwards. A device call takes the mutex, is journalled
 * before its outcome is decided, changes the simulated state if it is accepted, then releases the
 * mutex and runs the test's hook. Submitted samples feed a counter that is the common time axis
 * for markers, flushes and journal entries, and a queue that empties either at once or at the
 * sample rate. Setters and readers share the same mutex, so a test may use them while an engine
 * thread is inside a call that sleeps, since the sleeps release it.
 */
#include "engine/testing/recording_device.h"

#include <algorithm>

namespace enginetest {

namespace {

using Clock = std::chrono::steady_clock;

// Doubles the rate until it reaches at least 22 MS/s: 1 MS/s becomes 32 MS/s, 12.5 kS/s becomes
// 25.6 MS/s, and 22 MS/s or more passes unchanged. The test on r > 0 keeps zero and negative rates
// from looping forever.
double DefaultOutputRate(double rate) {
  double r = rate;
  while (r > 0.0 && r < 22e6) r *= 2.0;
  return r;
}

}  // namespace

RecordingDevice::RecordingDevice() : outputRate_(DefaultOutputRate), lastDrain_(Clock::now()) {}

void RecordingDevice::SetUnits(std::vector<Unit> units) {
  std::lock_guard<std::mutex> lock(mutex_);
  units_ = std::move(units);
}

// A negative status makes opens fail without writing a handle. Zero or a positive status opens the
// unit, and a positive one is still returned, which is how a warning is simulated.
void RecordingDevice::SetOpenResult(PxgStatus status, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  openStatus_ = status;
  openDelay_ = delay;
}

// Later opens block until ReleaseOpen, or for one minute at most, so a forgotten release cannot
// hang a test for good.
void RecordingDevice::HoldOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  openHeld_ = true;
}

void RecordingDevice::ReleaseOpen() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    openHeld_ = false;
  }
  // Notified after the mutex is released, so a woken open can take it straight away.
  openReleased_.notify_all();
}

// A non-zero status is returned for rate changes on the open handle and leaves the rate as it was.
// Zero goes back to accepting rates within the range check.
void RecordingDevice::SetSampleRateRefusal(PxgStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  rateRefusal_ = status;
}

void RecordingDevice::SetPaced(bool paced) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Settles the queue under the old mode first. Without this, a block submitted unpaced would
  // still count as queued when pacing starts.
  DrainLocked();
  paced_ = paced;
}

// The limit is compared with the running total of accepted samples, which neither ClearJournal nor
// a new open resets. The submission that crosses it still succeeds: with n = 1000 and blocks of
// 600, the second block returns 0 and the third returns -5. A negative n disables the failure.
void RecordingDevice::FailAfterSamples(long long n) {
  std::lock_guard<std::mutex> lock(mutex_);
  failAfter_ = n;
}

// The limit bounds the total held, not each block. Switching capture off keeps what was already
// captured.
void RecordingDevice::SetCaptureSamples(bool on, std::size_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  capture_ = on;
  captureLimit_ = limit;
}

void RecordingDevice::SetTemperature(float degreesC) {
  std::lock_guard<std::mutex> lock(mutex_);
  temperature_ = degreesC;
}

// The function is called with the mutex held, so it must not call back into this device.
void RecordingDevice::SetOutputRateFunction(std::function<double(double)> f) {
  std::lock_guard<std::mutex> lock(mutex_);
  outputRate_ = std::move(f);
}

void RecordingDevice::SetHook(std::function<void(const DeviceCall&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

void RecordingDevice::SetJournalLimit(std::size_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  journalLimit_ = limit;
}

std::vector<DeviceCall> RecordingDevice::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingDevice::CallNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const DeviceCall& c : calls_) names.push_back(c.name);
  return names;
}

std::vector<DeviceCall> RecordingDevice::CallsExcept(const std::vector<std::string>& names) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<DeviceCall> out;
  for (const DeviceCall& c : calls_)
    if (std::find(names.begin(), names.end(), c.name) == names.end()) out.push_back(c);
  return out;
}

std::vector<c32> RecordingDevice::Samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

std::vector<long long> RecordingDevice::Markers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return markers_;
}

std::vector<long long> RecordingDevice::Flushes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flushes_;
}

std::vector<int> RecordingDevice::SubmitSizes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return submitSizes_;
}

long long RecordingDevice::AcceptedSamples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

// Counts go on past the journal limit, so this can exceed the number of matching entries in
// Calls().
long long RecordingDevice::CallCount(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = counts_.find(name);
  return it == counts_.end() ? 0 : it->second;
}

// Clears records only: the open unit, its settings, the queue and the accepted total stay. Markers
// and flushes noted afterwards therefore still count from the device's construction, while
// captured samples start again at index 0.
void RecordingDevice::ClearJournal() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  samples_.clear();
  markers_.clear();
  flushes_.clear();
  submitSizes_.clear();
  counts_.clear();
}

bool RecordingDevice::IsOpenHandle(int handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ValidLocked(handle);
}

double RecordingDevice::SampleRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sampleRate_;
}

double RecordingDevice::Frequency() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frequency_;
}

double RecordingDevice::Level() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return level_;
}

bool RecordingDevice::RFOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rfOn_;
}

long long RecordingDevice::Queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reading has to bring the queue up to the present first, which changes the queue and its time
  // stamp, hence the cast in a const method.
  const_cast<RecordingDevice*>(this)->DrainLocked();
  return static_cast<long long>(queued_);
}

// The caller must hold the mutex. The entry is made before the handle is checked, so rejected
// calls appear in the journal too. The copy returned lets Finish pass the call to the hook after
// unlocking.
DeviceCall RecordingDevice::RecordLocked(const char* name, int handle, std::vector<double> args) {
  DeviceCall call;
  call.name = name;
  call.args = std::move(args);
  call.handle = handle;
  call.thread = std::this_thread::get_id();
  call.time = Clock::now();
  call.samplesBefore = accepted_;
  ++counts_[call.name];
  if (calls_.size() < journalLimit_) calls_.push_back(call);
  return call;
}

// The hook is copied under the lock and run without it, so it may call the device or replace the
// hook without deadlock. It runs on the calling thread, after the state has changed and before the
// call returns.
void RecordingDevice::Finish(Lock& lock, const DeviceCall& call) {
  std::function<void(const DeviceCall&)> hook = hook_;
  lock.unlock();
  if (hook) hook(call);
}

// The test for a negative handle matters because -1 also marks the closed state, and would
// otherwise compare equal to it.
bool RecordingDevice::ValidLocked(int handle) const { return handle >= 0 && handle == openHandle_; }

// Takes off what has played since the last drain: at 1 MS/s, 10 ms removes 10000 samples, and
// never below zero. Moving the time stamp on each drain keeps an interval from being counted
// twice. The caller must hold the mutex.
void RecordingDevice::DrainLocked() {
  const auto now = Clock::now();
  if (paced_) {
    const double elapsed = std::chrono::duration<double>(now - lastDrain_).count();
    queued_ = std::max(0.0, queued_ - elapsed * sampleRate_);
  } else {
    queued_ = 0.0;
  }
  lastDrain_ = now;
}

// For calls that only need journalling: their arguments change no simulated state, and the status
// depends on the handle alone.
PxgStatus RecordingDevice::Simple(const char* name, int handle, std::vector<double> args) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked(name, handle, std::move(args));
  const PxgStatus status = ValidLocked(handle) ? 0 : -2;
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgGetDeviceList2(int* serialNumbers, PxgDeviceType* types, int* count) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgGetDeviceList2", -1, {});
  if (count == nullptr) {
    Finish(lock, call);
    return -3;
  }
  // The count is the arrays' capacity on entry and the number written on return.
  const int capacity = *count;
  int written = 0;
  for (const Unit& u : units_) {
    if (written >= capacity) break;
    // An open unit is not listed: with two units attached and one of them open, one entry is
    // written.
    if (openHandle_ >= 0 && u.serialNumber == openSerial_) continue;
    if (serialNumbers) serialNumbers[written] = u.serialNumber;
    if (types) types[written] = u.type;
    ++written;
  }
  *count = written;
  Finish(lock, call);
  return 0;
}

PxgStatus RecordingDevice::pxgOpenDeviceBySerial(int* handle, int serialNumber) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delay = openDelay_;
  }
  // The delay is slept without the mutex, so other calls and readers go on while an open is slow.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  Lock lock(mutex_);
  // The wait gives up the mutex while it blocks, which lets ReleaseOpen in. The open is journalled
  // only after both waits, so its time stamp marks their end.
  openReleased_.wait_for(lock, std::chrono::minutes(1), [this] { return !openHeld_; });
  const DeviceCall call = RecordLocked("pxgOpenDeviceBySerial", -1, {static_cast<double>(serialNumber)});
  PxgStatus status = openStatus_;
  const auto unit = std::find_if(units_.begin(), units_.end(), [&](const Unit& u) { return u.serialNumber == serialNumber; });
  if (handle == nullptr) {
    status = -3;
  } else if (unit == units_.end() || openHandle_ >= 0) {
    status = -1;
  } else if (status >= 0) {
    openHandle_ = 0;
    openSerial_ = serialNumber;
    openType_ = unit->type;
    usbFailed_ = false;
    queued_ = 0.0;
    *handle = openHandle_;
  }
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgCloseDevice(int handle) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgCloseDevice", handle, {});
  PxgStatus status = -2;
  if (ValidLocked(handle)) {
    // A submission or flush waiting in another thread finds its handle invalid at its next check
    // and stops waiting.
    openHandle_ = -1;
    queued_ = 0.0;
    status = 0;
  }
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgAbort(int handle) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgAbort", handle, {});
  DrainLocked();
  // Emptying the queue also ends the wait of a submission blocked on a full ring.
  queued_ = 0.0;
  const PxgStatus status = !ValidLocked(handle) ? -2 : (usbFailed_ ? -5 : 0);
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgGetSerialNumber(int handle, int* serialNumber) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgGetSerialNumber", handle, {});
  PxgStatus status = ValidLocked(handle) ? (serialNumber ? 0 : -3) : -2;
  if (status == 0) *serialNumber = openSerial_;
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgGetDeviceType(int handle, PxgDeviceType* type) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgGetDeviceType", handle, {});
  PxgStatus status = ValidLocked(handle) ? (type ? 0 : -3) : -2;
  if (status == 0) *type = openType_;
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgGetFirmwareVersion(int handle, int* version) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgGetFirmwareVersion", handle, {});
  PxgStatus status = ValidLocked(handle) ? (version ? 0 : -3) : -2;
  if (status == 0) *version = 42;
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgReadTemperature(int handle, float* degreesC) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgReadTemperature", handle, {});
  PxgStatus status = ValidLocked(handle) ? (degreesC ? 0 : -3) : -2;
  if (status == 0) *degreesC = temperature_;
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgGetUSBStatus(int handle) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgGetUSBStatus", handle, {});
  const PxgStatus status = !ValidLocked(handle) ? -2 : (usbFailed_ ? -5 : 0);
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgSetRFOutputState(int handle, PxgBool on) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgSetRFOutputState", handle, {static_cast<double>(on)});
  PxgStatus status = -2;
  if (ValidLocked(handle)) {
    // Switching the output in either direction discards what is queued.
    queued_ = 0.0;
    rfOn_ = on == PxgTrue;
    status = 0;
  }
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgSetTimebase(int handle, PxgTimebaseState state) {
  return Simple("pxgSetTimebase", handle, {static_cast<double>(state)});
}

PxgStatus RecordingDevice::pxgSetTimebaseOffset(int handle, double ppm) {
  return Simple("pxgSetTimebaseOffset", handle, {ppm});
}

PxgStatus RecordingDevice::pxgSetFrequency(int handle, double hz) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgSetFrequency", handle, {hz});
  const PxgStatus status = ValidLocked(handle) ? 0 : -2;
  if (status == 0) frequency_ = hz;
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgSetSampleRate(int handle, double samplesPerSecond) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgSetSampleRate", handle, {samplesPerSecond});
  PxgStatus status = ValidLocked(handle) ? rateRefusal_ : -2;
  // Written as a negated range so that NaN is refused as well. Both ends, 12.5 kS/s and 54 MS/s,
  // are accepted.
  if (status == 0 && !(samplesPerSecond >= 12500.0 && samplesPerSecond <= 54e6)) status = -4;
  if (status == 0) {
    // The time already passed must be charged at the old rate, so the drain comes before the new
    // rate is stored.
    DrainLocked();
    sampleRate_ = samplesPerSecond;
  }
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgGetOutputRate(int handle, double samplesPerSecond, double* outputRate) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgGetOutputRate", handle, {samplesPerSecond});
  PxgStatus status = ValidLocked(handle) ? (outputRate ? 0 : -3) : -2;
  if (status == 0 && !(samplesPerSecond >= 12500.0 && samplesPerSecond <= 54e6)) status = -4;
  if (status == 0) *outputRate = outputRate_(samplesPerSecond);
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgSetLevel(int handle, double dBm) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgSetLevel", handle, {dBm});
  const PxgStatus status = ValidLocked(handle) ? 0 : -2;
  if (status == 0) level_ = dBm;
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgSetIQOffset(int handle, int16_t i, int16_t q) {
  return Simple("pxgSetIQOffset", handle, {static_cast<double>(i), static_cast<double>(q)});
}

PxgStatus RecordingDevice::pxgSetDigitalTuning(int handle, PxgBool on) {
  return Simple("pxgSetDigitalTuning", handle, {static_cast<double>(on)});
}

PxgStatus RecordingDevice::pxgSetImbalanceCorrectionMode(int handle, PxgImbalanceCorrectionMode mode) {
  return Simple("pxgSetImbalanceCorrectionMode", handle, {static_cast<double>(mode)});
}

// Leaves the stored level alone, so Level() still gives the last value sent through pxgSetLevel.
PxgStatus RecordingDevice::pxgCalSetGainAttenScale(int handle, int gain, int atten, double scale) {
  return Simple("pxgCalSetGainAttenScale", handle, {static_cast<double>(gain), static_cast<double>(atten), scale});
}

PxgStatus RecordingDevice::pxgSubmitIQ(int handle, const float* iq, int n) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgSubmitIQ", handle, {static_cast<double>(n)});
  PxgStatus status = ValidLocked(handle) ? (iq ? 0 : -3) : -2;
  if (status == 0 && usbFailed_) status = -5;
  if (status == 0 && n > 0) {
    // Like the library: a full ring makes the caller sleep 1 ms and retry.
    DrainLocked();
    // The test for a non-empty queue lets a block larger than the whole ring in once the ring is
    // empty; otherwise it would wait forever.
    while (paced_ && queued_ > 0.0 && queued_ + n > kRingSamples && ValidLocked(handle)) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.lock();
      DrainLocked();
    }
    if (capture_ && samples_.size() < captureLimit_) {
      const c32* s = reinterpret_cast<const c32*>(iq);
      // Copies only what fits: with a limit of 1000 and 900 held, a block of 200 adds 100 samples,
      // yet all 200 count as accepted.
      const std::size_t take = std::min(static_cast<std::size_t>(n), captureLimit_ - samples_.size());
      samples_.insert(samples_.end(), s, s + take);
    }
    submitSizes_.push_back(n);
    accepted_ += n;
    queued_ += n;
    if (failAfter_ >= 0 && accepted_ > failAfter_) usbFailed_ = true;
  }
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgSubmitTrigger(int handle) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgSubmitTrigger", handle, {});
  PxgStatus status = !ValidLocked(handle) ? -2 : (usbFailed_ ? -5 : 0);
  // The marker's position is the index of the next sample to be submitted, counted in accepted
  // samples.
  if (status == 0) markers_.push_back(accepted_);
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgFlushAndWait(int handle) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgFlushAndWait", handle, {});
  PxgStatus status = ValidLocked(handle) ? 0 : -2;
  if (status == 0) {
    flushes_.push_back(accepted_);
    DrainLocked();
    while (queued_ > 0.0 && ValidLocked(handle)) {
      // Sleeps for the time the queue needs, in slices of at most 5 ms: 2000 samples at 1 MS/s
      // take 2 ms, 20000 start with a 5 ms slice. The short slices let a close or abort from
      // another thread end the wait early.
      const double ms = std::min(5.0, 1000.0 * queued_ / sampleRate_);
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000.0) + 1));
      lock.lock();
      DrainLocked();
    }
    // Checked after the wait, so a failed connection is reported only once the queue has run out.
    if (usbFailed_) status = -5;
  }
  Finish(lock, call);
  return status;
}

// The vector's contents are not kept; its length goes into the journal as the argument.
PxgStatus RecordingDevice::pxgSetImpairMul(int handle, const float* iq, int n) {
  Lock lock(mutex_);
  const DeviceCall call = RecordLocked("pxgSetImpairMul", handle, {static_cast<double>(n)});
  PxgStatus status = ValidLocked(handle) ? (iq ? 0 : -3) : -2;
  if (status == 0 && n <= 0) status = -4;
  Finish(lock, call);
  return status;
}

PxgStatus RecordingDevice::pxgClearImpair(int handle) { return Simple("pxgClearImpair", handle, {}); }

}  // namespace enginetest
