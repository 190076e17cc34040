// The exported API: the table of open devices, the checks every export makes
// before it reaches a Device, and the repeating-pattern threads.

#include "pxg_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device.h"
#include "device_lookup.h"
#include "lib.h"
#include "pxk/assert.h"
#include "pxk/types.h"
#include "usb.h"

namespace {

using pxg::Device;

constexpr int kMaxDevices = 8;

// A handle's repeating pattern. Its lock (see pxg::PatternLock) is held by
// each export that stops, starts or must not meet the pattern from its stop
// to its start, so calls from several threads take effect whole, one after
// the other. Recursive, as exports call one another. The pattern thread never
// takes it; it is taken before any lock of the Device, and the thread is
// joined only while no lock of the Device is held.
struct PatternState {
  pxg::TurnLock mutex;
  std::atomic<bool> active{false};
  std::thread thread;
  std::atomic<int> status{0};
  std::vector<c32> buffer;
};

// Slots are filled and emptied under the table lock, which is held only for
// that and for a look-up; a call holds its own reference while it works, so a
// device is never destroyed under a caller. An open reserves its slot first
// and builds the device outside the lock.
//
// One owner for the slots and the pattern threads: a program that leaves
// with units open gets its pattern threads stopped and its devices closed
// here, before the process-wide state they use (which is never destroyed).
struct DeviceTable {
  std::mutex mutex;
  std::shared_ptr<Device> devices[kMaxDevices];
  bool reserved[kMaxDevices] = {};  // an open under way holds the slot
  PatternState patterns[kMaxDevices];

  ~DeviceTable() {
    for (PatternState& p : patterns) {
      p.active = false;
      if (p.thread.joinable()) p.thread.join();
    }
    for (std::shared_ptr<Device>& dev : devices) {
      if (dev) dev->Close(true);
      dev.reset();
    }
  }
};
DeviceTable gTable;
std::mutex& gTableMutex = gTable.mutex;
std::shared_ptr<Device> (&gDevices)[kMaxDevices] = gTable.devices;
bool (&gReserved)[kMaxDevices] = gTable.reserved;
PatternState (&gPattern)[kMaxDevices] = gTable.patterns;

bool HandleInRange(int handle) { return handle >= 0 && handle < kMaxDevices; }

std::shared_ptr<Device> Lookup(int handle) {
  if (!HandleInRange(handle)) return nullptr;
  std::lock_guard<std::mutex> lock(gTableMutex);
  std::shared_ptr<Device> dev = gDevices[handle];
  if (dev && !dev->IsOpen()) return nullptr;
  return dev;
}

bool IsBool(int v) { return v == 0 || v == 1; }

bool AllFinite(const float* v, long n) {
  // A sum stays finite only when every term is; NaN and infinities survive it.
  float acc = 0.0f;
  for (long k = 0; k < n; ++k) acc += v[k] * 0.0f;
  return acc == 0.0f;
}

const c32* AsComplex(const float* iq) { return reinterpret_cast<const c32*>(iq); }

PxgStatus StopWaveform(int handle);
PxgStatus StartWaveform(int handle);

using pxg::UnderPatternLock;
using pxg::WithPattern;

// The frame of every export that aborts: the abort is announced before the
// pattern lock is asked for, so a submission holding the lock while it waits
// for ring space drains at once instead of at the unit's pace.
template <class Body>
PxgStatus Aborting(int handle, const std::shared_ptr<Device>& dev, Body body) {
  dev->AnnounceAbort();
  return UnderPatternLock(handle, dev, body);
}

// Stops a running pattern, runs the change and starts the pattern again:
// always, or only when the change did not fail.
template <class Change>
PxgStatus WithRestart(int handle, const std::shared_ptr<Device>& dev, bool onlyOnSuccess, Change change) {
  return UnderPatternLock(handle, dev, [&] {
    const bool wasActive = gPattern[handle].active.load();
    if (wasActive) StopWaveform(handle);
    const PxgStatus status = change();
    if (wasActive && (!onlyOnSuccess || status >= 0)) StartWaveform(handle);
    return status;
  });
}

// What a close and a preset share: the output aborted, the device closed
// (with its connection, or without it for the reset that follows) and the
// slot emptied. The caller's reference is the device's last but for calls
// still waiting for the lock, which then find the slot empty.
PxgStatus EndHandle(int handle, bool reset) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    return Aborting(handle, dev, [&] {
      pxgAbort(handle);
      dev->Close(!reset);
      if (reset) dev->ResetDevice();
      std::lock_guard<std::mutex> lock(gTableMutex);
      gDevices[handle].reset();
      return PXG_STATUS_SUCCESS;
    });
  });
}

void XmitThread(int handle, std::shared_ptr<Device> dev) {
  PatternState& p = gPattern[handle];
  p.status = 0;
  double rate = 0.0;
  dev->GetSampleRate(&rate);
  pxg::GrowPattern(&p.buffer, rate);
  while (p.active.load()) {
    const PxgStatus s = dev->SubmitIQ(p.buffer.data(), static_cast<int>(p.buffer.size()));
    p.status = s;
    if (s != 0) break;
  }
}

PxgStatus StartWaveform(int handle) {
  return WithPattern(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    PatternState& p = gPattern[handle];
    if (p.active.load()) return PXG_STATUS_WAVEFORM_ACTIVE;
    if (p.thread.joinable()) p.thread.join();  // an earlier thread that ended by itself
    dev->ToggleWaveformID();
    p.active = true;
    p.thread = std::thread(XmitThread, handle, dev);
    dev->WaitForWaveformID(1000);
    return PXG_STATUS_SUCCESS;
  });
}

PxgStatus StopWaveform(int handle) {
  return WithPattern(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    PatternState& p = gPattern[handle];
    if (!p.active.load()) return PXG_STATUS_WAVEFORM_INACTIVE;
    p.active = false;
    if (p.thread.joinable()) p.thread.join();
    dev->Abort();
    return p.status.load();
  });
}

// Frame checks shared by the getters: handle, then the out-pointer.
template <class T, class Get>
PxgStatus Getter(int handle, T* out, Get get) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (out == nullptr) return PXG_STATUS_NULL_POINTER;
    return get(*dev, out);
  });
}

PxgStatus ListDevices(int* serials, PxgDeviceType* types, int* count) {
  const int capacity = *count;
  *count = 0;
  if (capacity <= 0) return PXG_STATUS_SUCCESS;
  std::vector<USBDeviceInfo> list;
  {
    std::lock_guard<std::mutex> lock(pxg::UsbRegistryMutex());
    list = GetAllUSBDevices(true);
  }
  int written = 0;
  for (const USBDeviceInfo& info : list) {
    if (written == capacity) break;
    if (serials) serials[written] = info.serial;
    if (types) types[written] = static_cast<PxgDeviceType>(info.type);
    ++written;
  }
  *count = written;
  return PXG_STATUS_SUCCESS;
}

}  // namespace

std::shared_ptr<pxg::Device> pxg::LookupDevice(int handle) { return Lookup(handle); }

pxg::TurnLock& pxg::PatternLock(int handle) {
  PXG_ASSERT(HandleInRange(handle));
  return gPattern[handle].mutex;
}

void pxg::TurnLock::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  if (depth_ > 0 && owner_ == std::this_thread::get_id()) {
    ++depth_;
    return;
  }
  const std::uint64_t ticket = nextTicket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
  owner_ = std::this_thread::get_id();
  depth_ = 1;
}

void pxg::TurnLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    PXG_ASSERT(depth_ > 0 && owner_ == std::this_thread::get_id());
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
    ++serving_;
  }
  turn_.notify_all();
}

void pxg::GrowPattern(std::vector<c32>* pattern, double sampleRate) {
  PXG_ASSERT(!pattern->empty());
  const std::size_t minLength = static_cast<std::size_t>(sampleRate / 100.0);
  while (pattern->size() < minLength) {
    const std::size_t n = pattern->size();
    pattern->resize(2 * n);
    std::copy(pattern->begin(), pattern->begin() + static_cast<long>(n), pattern->begin() + static_cast<long>(n));
  }
}

extern "C" {

const char* pxgGetAPIVersion(void) { return "1.1.1"; }

PxgStatus pxgGetDeviceList(int* serialNumbers, int* count) {
  if (serialNumbers == nullptr || count == nullptr) return PXG_STATUS_NULL_POINTER;
  return ListDevices(serialNumbers, nullptr, count);
}

PxgStatus pxgGetDeviceList2(int* serialNumbers, PxgDeviceType* types, int* count) {
  if (count == nullptr) return PXG_STATUS_NULL_POINTER;
  return ListDevices(serialNumbers, types, count);
}

PxgStatus pxgOpenDevice(int* handle) {
  if (handle == nullptr) return PXG_STATUS_NULL_POINTER;
  int serial = 0;
  int count = 1;
  pxgGetDeviceList(&serial, &count);
  if (count < 1) return PXG_STATUS_OPEN_FAILED;
  return pxgOpenDeviceBySerial(handle, serial);
}

PxgStatus pxgOpenDeviceBySerial(int* handle, int serialNumber) {
  if (handle == nullptr) return PXG_STATUS_NULL_POINTER;
  static std::once_flag console;
  std::call_once(console, OpenConsole);
  int slot = -1;
  {
    // The slot is reserved so that two opens at once never pick the same
    // one; Lookup sees it empty until the device is placed in it.
    std::lock_guard<std::mutex> lock(gTableMutex);
    for (int k = 0; k < kMaxDevices; ++k) {
      if (!gDevices[k] && !gReserved[k]) {
        slot = k;
        break;
      }
    }
    if (slot < 0) return PXG_STATUS_OPEN_FAILED;  // every slot holds an open device; no unit is touched
    gReserved[slot] = true;
  }
  // Built and opened outside the table lock: the rings take a good part of a
  // second to set up, and every call on every other unit takes that lock.
  auto dev = std::make_shared<Device>();
  const PxgStatus status = dev->Open(serialNumber);
  {
    std::lock_guard<std::mutex> lock(gTableMutex);
    gReserved[slot] = false;
    if (status >= 0) gDevices[slot] = dev;
  }
  if (status < 0) return status;  // the device goes here, outside the lock
  *handle = slot;
  return status;
}

PxgStatus pxgAbort(int handle) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    return Aborting(handle, dev, [&] {
      StopWaveform(handle);
      return dev->Abort();
    });
  });
}

PxgStatus pxgCloseDevice(int handle) { return EndHandle(handle, false); }

PxgStatus pxgPreset(int handle) {
  const PxgStatus status = EndHandle(handle, true);
  if (status < 0) return status;
  // The last reference went with the frame (or goes with the call that holds
  // it, which finds the slot empty): the connection is closed and the serial
  // number released while the unit restarts.
  SystemSleep(3000);
  return PXG_STATUS_SUCCESS;
}

PxgStatus pxgGetSerialNumber(int handle, int* serialNumber) {
  return Getter(handle, serialNumber, [](Device& d, int* out) {
    *out = d.GetSerialNumber();
    return PXG_STATUS_SUCCESS;
  });
}

PxgStatus pxgGetDeviceType(int handle, PxgDeviceType* type) {
  return Getter(handle, type, [](Device& d, PxgDeviceType* out) {
    *out = d.GetDeviceType();
    return PXG_STATUS_SUCCESS;
  });
}

PxgStatus pxgGetFirmwareVersion(int handle, int* version) {
  return Getter(handle, version, [](Device& d, int* out) {
    *out = d.GetFirmwareVersion();
    return PXG_STATUS_SUCCESS;
  });
}

PxgStatus pxgReadTemperature(int handle, float* degreesC) {
  return Getter(handle, degreesC, [](Device& d, float* out) { return d.GetTemp(out); });
}

PxgStatus pxgGetUSBStatus(int handle) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    return dev->GetUSBStatus();
  });
}

PxgStatus pxgSetRFOutputState(int handle, PxgBool on) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!IsBool(on)) return PXG_STATUS_INVALID_PARAMETER;
    return Aborting(handle, dev, [&] {
      pxgAbort(handle);
      return dev->SetRFOutputState(on == PxgTrue);
    });
  });
}

PxgStatus pxgGetRFOutputState(int handle, PxgBool* on) {
  return Getter(handle, on, [](Device& d, PxgBool* out) { return d.GetRFOutputState(out); });
}

PxgStatus pxgSetTimebase(int handle, PxgTimebaseState state) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!IsBool(state)) return PXG_STATUS_INVALID_PARAMETER;
    const PxgStatus status = WithRestart(handle, dev, false, [&] { return dev->SetTimebase(state); });
    return status == PXG_STATUS_INVALID_DEVICE ? status : dev->GetUSBStatus();
  });
}

PxgStatus pxgGetTimebase(int handle, PxgTimebaseState* state) {
  return Getter(handle, state, [](Device& d, PxgTimebaseState* out) { return d.GetTimebase(out); });
}

PxgStatus pxgSetTimebaseOffset(int handle, double ppm) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!std::isfinite(ppm)) return PXG_STATUS_INVALID_PARAMETER;
    return WithRestart(handle, dev, true, [&] { return dev->SetTimebaseOffset(ppm); });
  });
}

PxgStatus pxgGetTimebaseOffset(int handle, double* ppm) {
  return Getter(handle, ppm, [](Device& d, double* out) { return d.GetTimebaseOffset(out); });
}

PxgStatus pxgSetFrequency(int handle, double hz) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!std::isfinite(hz)) return PXG_STATUS_INVALID_PARAMETER;
    const double lo = dev->Model().minFrequencyHz;
    const double hi = dev->Model().maxFrequencyHz;
    const double clamped = std::min(std::max(hz, lo), hi);
    return WithRestart(handle, dev, true, [&] {
      const PxgStatus s = dev->SetFrequency(clamped);
      if (s < 0) return s;
      return clamped != hz ? 2 : s;
    });
  });
}

PxgStatus pxgGetFrequency(int handle, double* hz) {
  return Getter(handle, hz, [](Device& d, double* out) { return d.GetFrequency(out); });
}

PxgStatus pxgSetSampleRate(int handle, double samplesPerSecond) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    // Written so that NaN fails the test as well.
    if (!(samplesPerSecond >= 12500.0 && samplesPerSecond <= 54e6)) return PXG_STATUS_INVALID_PARAMETER;
    return WithRestart(handle, dev, true, [&] { return dev->SetSampleRateAndRetune(samplesPerSecond); });
  });
}

PxgStatus pxgGetSampleRate(int handle, double* samplesPerSecond) {
  return Getter(handle, samplesPerSecond, [](Device& d, double* out) { return d.GetSampleRate(out); });
}

PxgStatus pxgGetOutputRate(int handle, double samplesPerSecond, double* outputRate) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (outputRate == nullptr) return -3;
    if (!(samplesPerSecond >= 12500.0 && samplesPerSecond <= 54e6)) return -4;
    *outputRate = dev->PlanOutputRate(samplesPerSecond);
    return 0;
  });
}

PxgStatus pxgSetLevel(int handle, double dBm) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!std::isfinite(dBm)) return PXG_STATUS_INVALID_PARAMETER;
    return WithRestart(handle, dev, true, [&] { return dev->SetLevel(dBm); });
  });
}

PxgStatus pxgGetLevel(int handle, double* dBm) {
  return Getter(handle, dBm, [](Device& d, double* out) { return d.GetLevel(out); });
}

PxgStatus pxgGetMaxLevel(int handle, double* dBm) {
  return Getter(handle, dBm, [](Device& d, double* out) { return d.GetMaxLevel(out); });
}

PxgStatus pxgSetAtten(int handle, int dB) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (dB > 20 || dB < -50 || dB % 2 != 0) return PXG_STATUS_INVALID_PARAMETER;
    return WithRestart(handle, dev, true, [&] { return dev->SetAtten(dB); });
  });
}

PxgStatus pxgGetIQScale(int handle, double* scale) {
  return Getter(handle, scale, [](Device& d, double* out) { return d.GetIQScale(out); });
}

PxgStatus pxgSetIQOffset(int handle, int16_t i, int16_t q) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    return WithRestart(handle, dev, false, [&] { return dev->SetUserIQOffset(i, q); });
  });
}

PxgStatus pxgGetIQOffset(int handle, int16_t* i, int16_t* q) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (i == nullptr || q == nullptr) return PXG_STATUS_NULL_POINTER;
    return dev->GetUserIQOffset(i, q);
  });
}

PxgStatus pxgSetDigitalTuning(int handle, PxgBool on) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!IsBool(on)) return PXG_STATUS_INVALID_PARAMETER;
    return WithRestart(handle, dev, false, [&] { return dev->SetDigitalTuning(on == PxgTrue); });
  });
}

PxgStatus pxgGetDigitalTuning(int handle, PxgBool* on) {
  return Getter(handle, on, [](Device& d, PxgBool* out) { return d.GetDigitalTuning(out); });
}

PxgStatus pxgSetTriggerLength(int handle, double seconds) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!std::isfinite(seconds)) return PXG_STATUS_INVALID_PARAMETER;
    const double clamped = std::min(std::max(seconds, 1e-7), 0.1);
    dev->SetTriggerLength(clamped);
    return clamped != seconds ? 2 : 0;
  });
}

PxgStatus pxgGetTriggerLength(int handle, double* seconds) {
  return Getter(handle, seconds, [](Device& d, double* out) { return d.GetTriggerLength(out); });
}

PxgStatus pxgSetImbalanceCorrectionMode(int handle, PxgImbalanceCorrectionMode mode) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!IsBool(mode)) return PXG_STATUS_INVALID_PARAMETER;
    return dev->SetImbalanceCorrectionMode(mode);
  });
}

PxgStatus pxgRecal(int handle) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    return Aborting(handle, dev, [&] {
      const PxgStatus aborted = pxgAbort(handle);
      const PxgStatus status = dev->Recal();
      return aborted < 0 ? aborted : status;
    });
  });
}

PxgStatus pxgSubmitIQ(int handle, const float* iq, int n) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    // Checked before the lock: a large block takes a while, and other
    // threads' calls wait for the lock.
    if (iq == nullptr) return PXG_STATUS_NULL_POINTER;
    if (n > 0 && !AllFinite(iq, 2L * n)) return PXG_STATUS_INVALID_PARAMETER;
    return UnderPatternLock(handle, dev, [&] {
      StopWaveform(handle);
      return dev->SubmitIQ(AsComplex(iq), n);
    });
  });
}

PxgStatus pxgSubmitTrigger(int handle) {
  return WithPattern(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    StopWaveform(handle);
    return dev->SubmitTrigger();
  });
}

PxgStatus pxgFlush(int handle) {
  return WithPattern(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (gPattern[handle].active.load()) return PXG_STATUS_WAVEFORM_ACTIVE;
    return dev->Flush();
  });
}

PxgStatus pxgFlushAndWait(int handle) {
  return WithPattern(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (gPattern[handle].active.load()) return PXG_STATUS_WAVEFORM_ACTIVE;
    return dev->FlushAndWait();
  });
}

PxgStatus pxgOutputWaveform(int handle, const float* iq, int n) {
  return WithPattern(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    StopWaveform(handle);
    pxgSubmitIQ(handle, iq, n);
    pxgFlushAndWait(handle);
    return dev->GetUSBStatus();
  });
}

PxgStatus pxgIsWaveformActive(int handle, PxgBool* active) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>&) -> PxgStatus {
    if (active == nullptr) return PXG_STATUS_NULL_POINTER;
    *active = gPattern[handle].active.load() ? PxgTrue : PxgFalse;
    return PXG_STATUS_SUCCESS;
  });
}

PxgStatus pxgRepeatWaveform(int handle, const float* iq, int n) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (iq == nullptr) return PXG_STATUS_NULL_POINTER;
    if (n <= 0 || !AllFinite(iq, 2L * n)) return PXG_STATUS_INVALID_PARAMETER;
    return UnderPatternLock(handle, dev, [&] {
      StopWaveform(handle);
      PatternState& p = gPattern[handle];
      if (p.thread.joinable()) p.thread.join();
      p.buffer.assign(AsComplex(iq), AsComplex(iq) + n);
      StartWaveform(handle);
      return dev->GetUSBStatus();
    });
  });
}

PxgStatus pxgOutputCW(int handle) {
  if (!Lookup(handle)) return PXG_STATUS_INVALID_DEVICE;
  const float cw[2] = {1.0f, 0.0f};
  return pxgRepeatWaveform(handle, cw, 1);
}

PxgStatus pxgSetImpairAdd(int handle, const float* iq, int n) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (iq == nullptr) return PXG_STATUS_NULL_POINTER;
    if (n <= 0 || !AllFinite(iq, 2L * n)) return PXG_STATUS_INVALID_PARAMETER;
    return dev->SetImpairAdd(AsComplex(iq), n);
  });
}

PxgStatus pxgSetImpairMul(int handle, const float* iq, int n) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (iq == nullptr) return PXG_STATUS_NULL_POINTER;
    if (n <= 0 || !AllFinite(iq, 2L * n)) return PXG_STATUS_INVALID_PARAMETER;
    return dev->SetImpairMul(AsComplex(iq), n);
  });
}

PxgStatus pxgClearImpair(int handle) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    return dev->ClearImpairments();
  });
}

void pxgEnablePowerSavingCpuMode(int enable) { pxg::SetBusyThreadActive(enable == 1); }

void pxgIsPowerSavingCpuModeEnabled(int* enabled) {
  if (enabled != nullptr) *enabled = pxg::IsBusyThreadActive() ? 1 : 0;
}

const char* pxgGetErrorString(PxgStatus status) {
  switch (status) {
    case PXG_STATUS_SETTINGS_ADJUSTED: return "One or more of the provided settings were adjusted.";
    case PXG_STATUS_NOTHING_TO_FLUSH: return "There are no pending operations.";
    case PXG_STATUS_SUCCESS: return "Function returned successfully. No error.";
    case PXG_STATUS_OPEN_FAILED: return "Unable to open device.";
    case PXG_STATUS_INVALID_DEVICE: return "User specified invalid device index.";
    case PXG_STATUS_NULL_POINTER: return "One or more required pointer parameters were null.";
    case PXG_STATUS_INVALID_PARAMETER: return "Required parameter found to have invalid value.";
    case PXG_STATUS_USB_ERROR: return "There was a problem during USB data transfer.";
    case PXG_STATUS_WAVEFORM_INACTIVE: return "The waveform is already inactive.";
    case PXG_STATUS_WAVEFORM_ACTIVE: return "The auto pattern output is already active.";
    case PXG_STATUS_INVALID_OPERATION: return "Internal invalid operation error.";
    case PXG_STATUS_MEMORY_ERROR: return "Internal memory error. ";
    case PXG_STATUS_FILE_IO_ERROR: return "Internal file I/O error.";
    default: return "Unknown status";
  }
}

}  // extern "C"
