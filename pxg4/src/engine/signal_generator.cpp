#include "engine/signal_generator.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "dsp/error_queue.h"
#include "generators/mode_common.h"

namespace {

bool Finite(double v) { return std::isfinite(v); }

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::vector<SignalGenerator*>& Registry() {
  static std::vector<SignalGenerator*> all;
  return all;
}

// Opens under way in the process; a unit being opened is closed for exit
// once its open has ended.
std::atomic<int> gOpening{0};
// Closes under way: the process must not end in the middle of one (the
// unit's RF-off word would never be sent).
std::atomic<int> gClosing{0};

}  // namespace

QString DeviceTypeToString(PxgDeviceType type) {
  switch (static_cast<int>(type)) {
    case PXG41:
      return QStringLiteral("PXG41");
    case PXG52:
      return QStringLiteral("PXG52");
    default:
      return QStringLiteral("Unknown");
  }
}

SignalGenerator::SignalGenerator(DeviceApi& api) : api_(api) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().push_back(this);
}

SignalGenerator::~SignalGenerator() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& all = Registry();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void SignalGenerator::CloseAllForExit(std::chrono::steady_clock::time_point openDeadline) {
  while (gOpening.load() > 0 && std::chrono::steady_clock::now() < openDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (SignalGenerator* g : Registry()) g->Close();
  }
  // A close another thread started (the window's own) is let finish; the
  // caller bounds the whole.
  while (gClosing.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::vector<DeviceListEntry> SignalGenerator::GetDeviceList() {
  int serials[8] = {};
  PxgDeviceType types[8] = {};
  int count = 8;
  api_.pxgGetDeviceList2(serials, types, &count);
  if (count < 0) count = 0;
  if (count > 8) count = 8;
  std::vector<DeviceListEntry> list;
  for (int k = 0; k < count; ++k) list.push_back({serials[k], types[k]});
  return list;
}

bool SignalGenerator::Open(int serialNumber) {
  // A second open would leave the first unit open in the library with no
  // handle left to close it by.
  if (IsOpen()) Close();
  gOpening.fetch_add(1);
  // Ends after the handle is stored: a close for exit then finds it.
  struct OpenUnderWay {
    ~OpenUnderWay() { gOpening.fetch_sub(1); }
  } underWay;
  int handle = -1;
  const PxgStatus status = api_.pxgOpenDeviceBySerial(&handle, serialNumber);
  if (status < 0) {
    // The library writes no handle on failure; should one come back anyway,
    // the unit must not stay open unseen.
    if (handle >= 0) api_.pxgCloseDevice(handle);
    return false;
  }
  if (handle < 0) return false;
  if (status > 0) {
    // The unit is open and usable (the PXG52's calibration-checksum warning
    // is one such status); dropping the handle would strand it.
    const QString what = status == 3 ? QStringLiteral("calibration checksum mismatch")
                                     : QStringLiteral("warning status %1").arg(status);
    SysErr::AddSystemError(static_cast<ErrorNum>(status),
                           QStringLiteral("Device %1 opened with a warning: %2").arg(serialNumber).arg(what));
  }
  generation_.fetch_add(1);
  rateInForce_.store(true);
  handle_.store(handle);
  return true;
}

void SignalGenerator::Close() {
  gClosing.fetch_add(1);
  const int h = handle_.exchange(-1);
  if (h != -1) api_.pxgCloseDevice(h);
  gClosing.fetch_sub(1);
}

bool SignalGenerator::DeviceConnectionIssues() {
  const int h = handle_.load();
  return h != -1 && api_.pxgGetUSBStatus(h) != 0;
}

QString SignalGenerator::GetDeviceName() {
  PxgDeviceType type = PXG41;
  api_.pxgGetDeviceType(handle_.load(), &type);
  return DeviceTypeToString(type);
}

QString SignalGenerator::GetSerialNumberString() {
  int serial = -1;
  if (api_.pxgGetSerialNumber(handle_.load(), &serial) != 0) serial = -1;
  return QString::number(serial);
}

QString SignalGenerator::GetFirmwareString() {
  int version = -1;
  if (api_.pxgGetFirmwareVersion(handle_.load(), &version) != 0) version = -1;
  return QString::number(version);
}

double SignalGenerator::GetTemp() {
  float t = 0.0f;
  api_.pxgReadTemperature(handle_.load(), &t);
  return static_cast<double>(t);
}

QString SignalGenerator::GetTempString() { return QString::asprintf("%.2f C", GetTemp()); }

double SignalGenerator::GetMinFreq() {
  PxgDeviceType type = PXG41;
  api_.pxgGetDeviceType(handle_.load(), &type);
  return type == PXG52 ? 100e3 : 30e6;
}

double SignalGenerator::GetMaxFreq() {
  PxgDeviceType type = PXG41;
  api_.pxgGetDeviceType(handle_.load(), &type);
  return type == PXG52 ? 20e9 : 6e9;
}

bool SignalGenerator::Configure(const GeneratorSettings& s, const ImpairmentSettings& impairments) {
  const double frequency = s.frequency + impairments.frequencyOffset;
  const double asked = s.sampleRate * GetSampleRateMultiplier(impairments);
  const double level = impairments.levelOffset + s.level + GetUserFlatnessOffset(impairments, s.frequency);
  lastSettings_ = s;
  if (!Finite(frequency) || !Finite(asked) || !Finite(level)) {
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Output settings are not finite numbers"));
    rateInForce_.store(false);
    return false;
  }
  // A sample-rate error can carry a rate at either end of the range past it;
  // the library would refuse that and keep playing at whatever rate it had.
  const double rate = ClampedRate(asked, QStringLiteral("Impaired sample rate clamped"));
  const int h = handle_.load();
  api_.pxgSetImbalanceCorrectionMode(h, imbalanceMode_.load());
  api_.pxgSetDigitalTuning(h, impairments.lowSpurMode ? PxgTrue : PxgFalse);
  if (!SendSampleRate(rate)) return false;
  api_.pxgSetFrequency(h, frequency);
  api_.pxgSetLevel(h, level);
  deviceFrequency_ = frequency;
  NoteLevelLimit();
  if (impairments.phaseNoiseEnabled) ConfigurePhaseNoise(s.sampleRate, rate, impairments);
  return true;
}

void SignalGenerator::ConfigurePhaseNoise(double sampleRate, double correctedRate,
                                          const ImpairmentSettings& impairments) {
  // The vector is applied at the library's interpolation output rate, which
  // only the library knows for sure (factors of 3 and 6 on the PXG52's
  // low-frequency path, no doubling between 22 and 25 MS/s).
  double outputRate = 0.0;
  if (api_.pxgGetOutputRate(handle_.load(), correctedRate, &outputRate) != 0 || !(outputRate > 0.0)) {
    outputRate = sampleRate > 0.0 ? sampleRate : 0.0;
    while (outputRate > 0.0 && outputRate < 25e6) outputRate *= 2.0;
  }
  DSP::Vec<c32> vector;
  if (GeneratePhaseNoiseImpairment(impairments, outputRate, vector) && vector.Size() > 0)
    api_.pxgSetImpairMul(handle_.load(), reinterpret_cast<const float*>(vector.ptr()), vector.Size());
}

bool SignalGenerator::ConfigureDebug(const GeneratorSettings& s, const ImpairmentSettings& impairments) {
  lastSettings_ = s;
  if (!Finite(s.frequency) || !Finite(s.sampleRate) || !std::isfinite(s.iqScale)) {
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Output settings are not finite numbers"));
    rateInForce_.store(false);
    return false;
  }
  const int h = handle_.load();
  api_.pxgSetImbalanceCorrectionMode(h, imbalanceMode_.load());
  api_.pxgSetDigitalTuning(h, impairments.lowSpurMode ? PxgTrue : PxgFalse);
  if (!SendSampleRate(ClampedRate(s.sampleRate, QStringLiteral("Sample rate clamped")))) return false;
  api_.pxgSetFrequency(h, s.frequency);
  api_.pxgCalSetGainAttenScale(h, s.gain, s.atten, static_cast<double>(s.iqScale));
  return true;
}

bool SignalGenerator::SetSampleRate(double rate) {
  if (!Finite(rate)) {
    rateInForce_.store(false);
    return false;
  }
  return SendSampleRate(ClampedRate(rate, QStringLiteral("Sample rate clamped")));
}

double SignalGenerator::ClampedRate(double rate, const QString& text) {
  const double clamped = std::clamp(rate, kDeviceMinSampleRate, kDeviceMaxSampleRate);
  if (clamped != rate) NoteRateClamped(rate, text);
  return clamped;
}

void SignalGenerator::NoteRateClamped(double asked, const QString& text) {
  // Told once per rate asked for: an arb sequence sets its segments' rates
  // again on every pass. The memory is bounded; past it, it starts over.
  constexpr std::size_t kMaxNoted = 4096;
  if (ratesClampedNoted_.size() >= kMaxNoted) ratesClampedNoted_.clear();
  if (ratesClampedNoted_.insert(asked).second) SysErr::AddSystemError(ErrSettingClamped, text);
}

bool SignalGenerator::SendSampleRate(double rate) {
  const PxgStatus status = api_.pxgSetSampleRate(handle_.load(), rate);
  rateInForce_.store(status >= 0);
  if (status >= 0) return true;
  // The device keeps the rate it had, which belongs to another run: better
  // nothing than a signal at a rate nobody asked for.
  SysErr::AddSystemError(ErrInvalidOperation,
                         QStringLiteral("Sample rate of %1 S/s refused by the device (status %2): nothing is played")
                             .arg(rate, 0, 'g', 12)
                             .arg(status));
  return false;
}

void SignalGenerator::SetFrequency(double frequency, const ImpairmentSettings& impairments) {
  const double f = frequency + impairments.frequencyOffset;
  if (!Finite(f)) return;
  api_.pxgSetFrequency(handle_.load(), f);
  deviceFrequency_ = f;
  NoteLevelLimit();
}

void SignalGenerator::SetLevel(double level, double frequency, const ImpairmentSettings& impairments) {
  const double l = level + impairments.levelOffset + GetUserFlatnessOffset(impairments, frequency);
  if (!Finite(l)) return;
  api_.pxgSetLevel(handle_.load(), l);
  NoteLevelLimit();
}

void SignalGenerator::NoteLevelLimit() {
  const int h = handle_.load();
  double level = 0.0;
  double maxLevel = 0.0;
  if (api_.pxgGetLevel(h, &level) != 0 || api_.pxgGetMaxLevel(h, &maxLevel) != 0) return;
  // Hundredths of a dB below are the calibration's rounding, not a limit.
  if (!(level > maxLevel + 0.01)) return;
  // A sweep visits its settings again and again: each is told once. The
  // memory is bounded; past it, it starts over.
  constexpr std::size_t kMaxNoted = 4096;
  if (levelLimitsNoted_.size() >= kMaxNoted) levelLimitsNoted_.clear();
  if (!levelLimitsNoted_.emplace(deviceFrequency_, level).second) return;
  SysErr::AddSystemError(ErrSettingClamped,
                         QStringLiteral("level above the unit's maximum at this frequency: %1 dBm at %2 MHz, made at %3 dBm")
                             .arg(level, 0, 'f', 2)
                             .arg(deviceFrequency_ / 1e6, 0, 'f', 6)
                             .arg(maxLevel, 0, 'f', 2));
}

void SignalGenerator::SetIQOffset(ci16 offset) {
  api_.pxgSetIQOffset(handle_.load(), static_cast<int16_t>(offset & 0xFFFFu), static_cast<int16_t>(offset >> 16));
}

void SignalGenerator::SetTimebase(PxgTimebaseState state) { api_.pxgSetTimebase(handle_.load(), state); }

void SignalGenerator::SetTimebaseOffset(double ppm) {
  if (Finite(ppm)) api_.pxgSetTimebaseOffset(handle_.load(), ppm);
}

void SignalGenerator::SetOutputState(bool on) { api_.pxgSetRFOutputState(handle_.load(), on ? PxgTrue : PxgFalse); }

void SignalGenerator::SubmitIQ(const c32* samples, int n) {
  if (!rateInForce_.load(std::memory_order_relaxed)) return;
  api_.pxgSubmitIQ(handle_.load(), reinterpret_cast<const float*>(samples), n);
}

void SignalGenerator::SubmitTrigger() {
  if (rateInForce_.load(std::memory_order_relaxed)) api_.pxgSubmitTrigger(handle_.load());
}

void SignalGenerator::FlushAndWait() { api_.pxgFlushAndWait(handle_.load()); }

void SignalGenerator::StopStreaming() {
  const int h = handle_.load();
  api_.pxgAbort(h);
  api_.pxgClearImpair(h);
}
