/*
 * Checks enumeration values and device sample rates, turns computed durations into sample counts,
 * and scales sample blocks to a peak of 1. NormalisePeak measures with PeakMagnitude, and
 * CheckDeviceRate adds an error report to DeviceAcceptsSampleRate.
 */
#include "generators/mode_common.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/dsp.h"
#include "dsp/error_queue.h"

bool IsValidModShape(int v) { return v >= ModShapeSine && v <= ModShapeRamp; }
bool IsValidTriggerType(int v) { return v == TriggerContinuous || v == TriggerSingle; }
bool IsValidMultiTonePhase(int v) { return v >= MultiTonePhaseFixed && v <= MultiTonePhaseParabolic; }
bool IsValidStepSweepType(int v) { return v == StepSweepFreq || v == StepSweepFreqAndAmpl; }

bool DeviceAcceptsSampleRate(double rate) {
  return std::isfinite(rate) && rate >= kDeviceMinSampleRate && rate <= kDeviceMaxSampleRate;
}

bool CheckDeviceRate(double rate, const QString& modeName) {
  if (DeviceAcceptsSampleRate(rate)) return true;
  SysErr::AddSystemError(ErrInvalidOperation, modeName + QStringLiteral(" sample rate out of range"));
  return false;
}

std::int64_t TruncCount(double x) {
  if (!std::isfinite(x)) return 0;
  // Near 15000 the tolerance is about 2.7e-11, so 14999.999999999998 counts as 15000 while 14999.9
  // is truncated to 14999.
  const double r = std::nearbyint(x);
  // A product of two decimal settings carries at most a few ulps of error.
  if (std::fabs(x - r) <= 8.0 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(x))) {
    return static_cast<std::int64_t>(r);
  }
  return static_cast<std::int64_t>(std::trunc(x));
}

float PeakMagnitude(const c32* samples, int n) {
  if (!samples || n < 1) return 0.0f;
  // Chunks let a fixed stack buffer serve a block of any length: n = 10000 runs as 4096, 4096 and
  // 1808. Powers are compared, so one square root at the end suffices.
  constexpr int kChunk = 4096;
  float power[kChunk];
  float peak = 0.0f;
  for (int pos = 0; pos < n; pos += kChunk) {
    const int len = std::min(kChunk, n - pos);
    DSP::PowerSpectrum(samples + pos, power, len);
    peak = std::max(peak, DSP::Max(power, len));
  }
  return std::sqrt(peak);
}

bool NormalisePeak(c32* samples, int n) {
  const float peak = PeakMagnitude(samples, n);
  // Written as a negation so that a NaN peak is refused too.
  if (!(peak > 0.0f) || !std::isfinite(peak)) return false;
  // I and Q as one float array: complex<float> guarantees that layout.
  float* parts = reinterpret_cast<float*>(samples);
  DSP::DivC(parts, peak, parts, 2 * n);
  return true;
}
