/*
 * Keeps a pulse's width and period within their limits and in order, turns them into whole sample
 * counts and fills one period of samples. The builder gets its counts from the timing function,
 * which passes its arguments through the same setters as the page, so out-of-range values are
 * limited there too.
 */
#include "generators/pulse.h"

#include <algorithm>
#include <cmath>

#include "dsp/dsp.h"

SetOutcome SetPulseTrigger(PulseSettings& s, int trigger) {
  if (!IsValidTriggerType(trigger)) return SetOutcome::Refused;
  s.trigger = static_cast<TriggerType>(trigger);
  return SetOutcome::Stored;
}

SetOutcome SetPulseWidth(PulseSettings& s, double width) {
  if (!std::isfinite(width)) return SetOutcome::Refused;
  const double w = std::clamp(width, kPulseMinTime, kPulseMaxTime);
  s.width = w;
  if (w > s.period) s.period = w;
  // The outcome tells only about the width passed in; a period raised along with it is not
  // reported.
  return w == width ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetPulsePeriod(PulseSettings& s, double period) {
  if (!std::isfinite(period)) return SetOutcome::Refused;
  const double p = std::clamp(period, kPulseMinTime, kPulseMaxTime);
  s.period = p;
  if (s.width > p) s.width = p;
  return p == period ? SetOutcome::Stored : SetOutcome::Clamped;
}

QString PulseDutyCycleText(const PulseSettings& s) {
  const double duty = s.period > 0.0 ? s.width / s.period * 100.0 : 0.0;
  return QString::asprintf("%.3f %%", duty);
}

PulseTiming PulseTimingFor(double width, double period) {
  PulseSettings s;
  // The period goes in first so that a longer width then raises it instead of being cut. A value
  // that is not finite is refused and leaves what the defaults or the other setter put there.
  SetPulsePeriod(s, period);
  SetPulseWidth(s, width);
  if (s.period < s.width) s.period = s.width;
  PulseTiming t;
  // A width of 110 ns gives 4.4, so 4 samples at about 36.36 MS/s; with a period of 1 us the
  // period count is then 36.
  t.onSamples = static_cast<int>(TruncCount(40e6 * s.width));
  t.sampleRate = t.onSamples / s.width;
  // The rate is d / w, so F x P = d x (P / w); a period equal to the width
  // must give exactly d samples.
  t.periodSamples = static_cast<int>(TruncCount(t.onSamples * (s.period / s.width)));
  return t;
}

FinishedWaveform BuildPulse(const PulseSettings& s, const BuildControl& control) {
  FinishedWaveform out;
  const PulseTiming t = PulseTimingFor(s.width, s.period);
  out.sampleRate = t.sampleRate;
  out.playback = PacketPlayback(s.trigger == TriggerSingle);
  if (!CheckDeviceRate(out.sampleRate, QStringLiteral("Pulse"))) return out;
  if (control.Cancelled()) {
    out.cancelled = true;
    return out;
  }
  const int n = t.periodSamples;
  const int d = t.onSamples;
  out.samples = DSP::Vec<c32>(n);
  DSP::Zero(out.samples.ptr(), n);
  // The edges need samples 0 to d + 1 and at least one zero after them. With d = 4 and n = 8 the
  // result is 0, 0.5, 1, 1, 0.5, 0, 0, 0; with n = 6 it is four ones and two zeros.
  if (d + 2 < n) {
    DSP::Set(out.samples.ptr() + 2, c32(1.0f, 0.0f), d - 2);
    out.samples[0] = c32(0.0f, 0.0f);
    out.samples[1] = c32(0.5f, 0.0f);
    out.samples[d] = c32(0.5f, 0.0f);
    out.samples[d + 1] = c32(0.0f, 0.0f);
  } else {
    DSP::Set(out.samples.ptr(), c32(1.0f, 0.0f), std::min(d, n));
  }
  out.valid = true;
  return out;
}
