#include "generators/sweeps.h"

#include <algorithm>
#include <cmath>

#include "dsp/dsp.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

SetOutcome ClampInto(double v, double lo, double hi, double& out) {
  if (!std::isfinite(v)) return SetOutcome::Refused;
  const double c = std::clamp(v, lo, hi);
  out = c;
  return c == v ? SetOutcome::Stored : SetOutcome::Clamped;
}

}  // namespace

SetOutcome SetStepSweepTrigger(StepSweepSettings& s, int trigger) {
  if (!IsValidTriggerType(trigger)) return SetOutcome::Refused;
  s.trigger = static_cast<TriggerType>(trigger);
  return SetOutcome::Stored;
}

SetOutcome SetStepSweepType(StepSweepSettings& s, int type) {
  if (!IsValidStepSweepType(type)) return SetOutcome::Refused;
  s.sweepType = static_cast<StepSweepType>(type);
  return SetOutcome::Stored;
}

SetOutcome SetStepSweepStartFrequency(StepSweepSettings& s, double f) {
  return ClampInto(f, s.minFrequency, s.maxFrequency, s.startFrequency);
}

SetOutcome SetStepSweepStopFrequency(StepSweepSettings& s, double f) {
  return ClampInto(f, s.minFrequency, s.maxFrequency, s.stopFrequency);
}

SetOutcome SetStepSweepPoints(StepSweepSettings& s, int points) {
  const int p = std::clamp(points, kStepSweepMinPoints, kStepSweepMaxPoints);
  s.points = p;
  return p == points ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetStepSweepStartLevel(StepSweepSettings& s, double dBm) {
  if (!std::isfinite(dBm)) return SetOutcome::Refused;
  s.startLevel = dBm;
  return SetOutcome::Stored;
}

SetOutcome SetStepSweepStopLevel(StepSweepSettings& s, double dBm) {
  if (!std::isfinite(dBm)) return SetOutcome::Refused;
  s.stopLevel = dBm;
  return SetOutcome::Stored;
}

SetOutcome SetStepSweepDwellTime(StepSweepSettings& s, double seconds) {
  return ClampInto(seconds, kStepSweepMinDwell, kStepSweepMaxDwell, s.dwellTime);
}

SetOutcome SetStepSweepFrequencyRange(StepSweepSettings& s, double lowest, double highest) {
  if (!std::isfinite(lowest) || !std::isfinite(highest) || lowest > highest) return SetOutcome::Refused;
  s.minFrequency = lowest;
  s.maxFrequency = highest;
  const double a = std::clamp(s.startFrequency, lowest, highest);
  const double b = std::clamp(s.stopFrequency, lowest, highest);
  const bool moved = a != s.startFrequency || b != s.stopFrequency;
  s.startFrequency = a;
  s.stopFrequency = b;
  return moved ? SetOutcome::Clamped : SetOutcome::Stored;
}

void PlanStepSweep(const StepSweepSettings& s, double controllerLevel,
                   const std::function<double(double)>& levelOffset, StepSweepPlan& plan) {
  // Whatever the record holds, no NaN reaches the device.
  const double a = std::isfinite(s.startFrequency) ? s.startFrequency : s.minFrequency;
  const double b = std::isfinite(s.stopFrequency) ? s.stopFrequency : a;
  const int n = std::clamp(s.points, kStepSweepMinPoints, kStepSweepMaxPoints);
  const double dwell =
      std::isfinite(s.dwellTime) ? std::clamp(s.dwellTime, kStepSweepMinDwell, kStepSweepMaxDwell) : 1e-3;
  const bool withLevels = s.sweepType == StepSweepFreqAndAmpl;
  const double l0 = withLevels ? s.startLevel : controllerLevel;
  const double l1 = withLevels ? s.stopLevel : controllerLevel;

  plan.sampleRate = kStepSweepSampleRate;
  plan.valid = true;
  plan.triggered = s.trigger == TriggerSingle;
  plan.samplesPerPoint = TruncCount(kStepSweepSampleRate * dwell);
  plan.points.resize(static_cast<std::size_t>(n));
  const double df = (b - a) / (n - 1);
  const double dl = withLevels ? (l1 - l0) / (n - 1) : 0.0;
  for (int i = 0; i < n; ++i) {
    StepSweepPoint& p = plan.points[static_cast<std::size_t>(i)];
    // The last point is the stop value itself, never a rounding step past
    // it (which could leave the model's range).
    const bool last = i == n - 1;
    p.frequency = last ? b : a + i * df;
    p.level = withLevels ? (last ? l1 : l0 + i * dl) : controllerLevel;
    if (levelOffset) p.level += levelOffset(p.frequency);
    p.samples = plan.samplesPerPoint;
    p.firstSample = static_cast<std::int64_t>(i) * plan.samplesPerPoint;
    if (!std::isfinite(p.frequency) || !std::isfinite(p.level)) plan.valid = false;
  }
}

StepSweepPlan PlanStepSweep(const StepSweepSettings& s, double controllerLevel,
                            const std::function<double(double)>& levelOffset) {
  StepSweepPlan plan;
  PlanStepSweep(s, controllerLevel, levelOffset, plan);
  return plan;
}

DSP::Vec<c32> MakeStepSweepCarrier() {
  DSP::Vec<c32> v(kStepSweepChunk);
  DSP::Set(v.ptr(), c32(1.0f, 0.0f), v.Size());
  return v;
}

SetOutcome SetRampTrigger(RampSweepSettings& s, int trigger) {
  if (!IsValidTriggerType(trigger)) return SetOutcome::Refused;
  s.trigger = static_cast<TriggerType>(trigger);
  return SetOutcome::Stored;
}

SetOutcome SetRampSpan(RampSweepSettings& s, double span) { return ClampInto(span, 1.0, kRampMaxSpan, s.span); }

SetOutcome SetRampSweepTime(RampSweepSettings& s, double seconds) {
  const SetOutcome r = ClampInto(seconds, kRampMinTime, kRampMaxTime, s.sweepTime);
  if (r != SetOutcome::Refused && s.sweepTime > s.period) s.period = s.sweepTime;
  return r;
}

SetOutcome SetRampPeriod(RampSweepSettings& s, double seconds) {
  return ClampInto(seconds, s.sweepTime, kRampMaxTime, s.period);
}

RampTiming RampTimingFor(double sweepTime, double period) {
  RampSweepSettings s;
  s.period = kRampMaxTime;
  SetRampSweepTime(s, sweepTime);
  // A period that is no number falls back to the sweep alone, not to 1 s.
  s.period = s.sweepTime;
  SetRampPeriod(s, period);
  RampTiming t;
  t.periodSamples = static_cast<int>(TruncCount(kRampSampleRate * s.period));
  t.chirpSamples = std::min(t.periodSamples, static_cast<int>(TruncCount(kRampSampleRate * s.sweepTime)));
  return t;
}

namespace {

// x[k] = exp(2 pi i (-s k / 2 + s k (k - 1) / (2 m))) for k < m: a phasor
// turned by a step phasor that itself turns by s / m cycles per sample, with
// products in double, so millions of steps drift by far less than a float
// ulp in magnitude. The chirp is cut into kChains pieces, each started from
// the closed form of its phase and step and advanced side by side: one
// recurrence is a chain of dependent multiplies, several keep the core busy.
// False when cancelled.
bool FillChirp(c32* x, int m, double s, const BuildControl& control) {
  constexpr int kChains = 8;
  if (m <= 0) return true;
  const long per = (static_cast<long>(m) + kChains - 1) / kChains;
  c64 y[kChains];
  c64 step[kChains];
  const c64 turn = std::polar(1.0, 2.0 * kPi * s / m);
  for (int c = 0; c < kChains; ++c) {
    // Whole cycles drop out in long double, which holds k (k - 1) exactly.
    const long double k = static_cast<long double>(c) * per;
    const long double cycles = -s * k / 2.0L + s * k * (k - 1.0L) / (2.0L * m);
    const long double slope = -s / 2.0L + s * k / m;
    y[c] = std::polar(1.0, static_cast<double>(2.0L * kPi * (cycles - std::floor(cycles))));
    step[c] = std::polar(1.0, static_cast<double>(2.0L * kPi * (slope - std::floor(slope))));
  }
  for (long i = 0; i < per; ++i) {
    for (int c = 0; c < kChains; ++c) {
      const long k = c * per + i;
      if (k < m) x[k] = c32(static_cast<float>(y[c].real()), static_cast<float>(y[c].imag()));
      y[c] *= step[c];
      step[c] *= turn;
    }
    if ((i & 0x3FFFF) == 0 && control.Cancelled()) return false;
  }
  return true;
}

}  // namespace

FinishedWaveform BuildRampSweep(const RampSweepSettings& s, const BuildControl& control) {
  FinishedWaveform out;
  out.sampleRate = kRampSampleRate;
  out.playback = PacketPlayback(s.trigger == TriggerSingle);
  if (control.Cancelled()) {
    out.cancelled = true;
    return out;
  }
  RampSweepSettings c;
  SetRampSpan(c, s.span);
  const RampTiming t = RampTimingFor(s.sweepTime, s.period);
  const int n = t.periodSamples;
  const int m = t.chirpSamples;
  const double span = c.span / kRampSampleRate;  // cycles per sample

  out.samples = DSP::Vec<c32>(n);
  c32* x = out.samples.ptr();
  if (!FillChirp(x, m, span, control)) {
    out.samples = DSP::Vec<c32>();
    out.cancelled = true;
    return out;
  }
  DSP::Zero(x + m, n - m);
  if (m < n) {
    for (int j = 0; j < 4 && j < m; ++j) {
      const float w = static_cast<float>(0.5 + 0.5 * std::cos(kPi * j / 4.0 - kPi));
      x[j] *= w;
      x[m - 1 - j] *= w;
    }
  }
  out.valid = true;
  return out;
}
