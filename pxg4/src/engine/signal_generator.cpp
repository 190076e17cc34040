#include "engine/signal_generator.h"

#include <cmath>

#include "dsp/error_queue.h"

namespace {

bool Finite(double v) { return std::isfinite(v); }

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

SignalGenerator::SignalGenerator(DeviceApi& api) : api_(api) {}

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
  handle_.store(handle);
  return true;
}

void SignalGenerator::Close() {
  const int h = handle_.exchange(-1);
  if (h != -1) api_.pxgCloseDevice(h);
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

void SignalGenerator::Configure(const GeneratorSettings& s, const ImpairmentSettings& impairments) {
  const double frequency = s.frequency + impairments.frequencyOffset;
  const double rate = s.sampleRate * GetSampleRateMultiplier(impairments);
  const double level = impairments.levelOffset + s.level + GetUserFlatnessOffset(impairments, s.frequency);
  lastSettings_ = s;
  if (!Finite(frequency) || !Finite(rate) || !Finite(level)) {
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Output settings are not finite numbers"));
    return;
  }
  const int h = handle_.load();
  api_.pxgSetImbalanceCorrectionMode(h, imbalanceMode_.load());
  api_.pxgSetDigitalTuning(h, impairments.lowSpurMode ? PxgTrue : PxgFalse);
  api_.pxgSetSampleRate(h, rate);
  api_.pxgSetFrequency(h, frequency);
  api_.pxgSetLevel(h, level);
  if (impairments.phaseNoiseEnabled) ConfigurePhaseNoise(s.sampleRate, rate, impairments);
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

void SignalGenerator::ConfigureDebug(const GeneratorSettings& s, const ImpairmentSettings& impairments) {
  lastSettings_ = s;
  if (!Finite(s.frequency) || !Finite(s.sampleRate) || !std::isfinite(s.iqScale)) {
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Output settings are not finite numbers"));
    return;
  }
  const int h = handle_.load();
  api_.pxgSetImbalanceCorrectionMode(h, imbalanceMode_.load());
  api_.pxgSetDigitalTuning(h, impairments.lowSpurMode ? PxgTrue : PxgFalse);
  api_.pxgSetSampleRate(h, s.sampleRate);
  api_.pxgSetFrequency(h, s.frequency);
  api_.pxgCalSetGainAttenScale(h, s.gain, s.atten, static_cast<double>(s.iqScale));
}

void SignalGenerator::SetSampleRate(double rate) {
  if (Finite(rate)) api_.pxgSetSampleRate(handle_.load(), rate);
}

void SignalGenerator::SetFrequency(double frequency, const ImpairmentSettings& impairments) {
  const double f = frequency + impairments.frequencyOffset;
  if (Finite(f)) api_.pxgSetFrequency(handle_.load(), f);
}

void SignalGenerator::SetLevel(double level, double frequency, const ImpairmentSettings& impairments) {
  const double l = level + impairments.levelOffset + GetUserFlatnessOffset(impairments, frequency);
  if (Finite(l)) api_.pxgSetLevel(handle_.load(), l);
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
  api_.pxgSubmitIQ(handle_.load(), reinterpret_cast<const float*>(samples), n);
}

void SignalGenerator::SubmitTrigger() { api_.pxgSubmitTrigger(handle_.load()); }

void SignalGenerator::FlushAndWait() { api_.pxgFlushAndWait(handle_.load()); }

void SignalGenerator::StopStreaming() {
  const int h = handle_.load();
  api_.pxgAbort(h);
  api_.pxgClearImpair(h);
}
