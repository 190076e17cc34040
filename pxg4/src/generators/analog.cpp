/*
 * Turns AM and FM settings into a block of I/Q samples that can be played in a loop. The setters
 * bring each value into range and report whether it was stored, clamped or refused. The builders
 * run their input through those same setters on a fresh settings object, so a refused value leaves
 * the default in place. They then pick a number of samples per period, derive the sample rate as
 * modulation rate times that number, and check it against the device before filling the buffer. A
 * rejected rate or a cancelled build returns early, before the result is marked valid.
 */
#include "generators/analog.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Clamp a finite value into [lo, hi].
SetOutcome ClampInto(double v, double lo, double hi, double& out) {
  // The check comes before the write, so a NaN or an infinity leaves the stored value as it was.
  if (!std::isfinite(v)) return SetOutcome::Refused;
  const double c = std::clamp(v, lo, hi);
  out = c;
  return c == v ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome Worse(SetOutcome a, SetOutcome b) {
  if (a == SetOutcome::Refused || b == SetOutcome::Refused) return SetOutcome::Refused;
  if (a == SetOutcome::Clamped || b == SetOutcome::Clamped) return SetOutcome::Clamped;
  return SetOutcome::Stored;
}

ModShape SafeShape(ModShape s) { return IsValidModShape(s) ? s : ModShapeSine; }

}  // namespace

SetOutcome SetAMRate(AMSettings& s, double rate) { return ClampInto(rate, kModMinRate, kModMaxRate, s.rate); }

SetOutcome SetAMDepth(AMSettings& s, double depth) { return ClampInto(depth, 0.0, 100.0, s.depth); }

SetOutcome SetAMShape(AMSettings& s, int shape) {
  if (!IsValidModShape(shape)) return SetOutcome::Refused;
  s.shape = static_cast<ModShape>(shape);
  return SetOutcome::Stored;
}

// Keeps the deviation between a thousandth and a thousand times the rate. The value being set wins
// and the other one follows: a rate of 5000 with a deviation of 1 raises the deviation to 5. That
// is reported as Clamped even though the rate itself was stored unchanged.
SetOutcome SetFMRate(FMSettings& s, double rate) {
  const SetOutcome own = ClampInto(rate, kModMinRate, kModMaxRate, s.rate);
  if (own == SetOutcome::Refused) return own;
  SetOutcome other = SetOutcome::Stored;
  if (s.deviation < s.rate / 1000.0) {
    s.deviation = s.rate / 1000.0;
    other = SetOutcome::Clamped;
  } else if (s.deviation > s.rate * 1000.0) {
    s.deviation = s.rate * 1000.0;
    other = SetOutcome::Clamped;
  }
  return Worse(own, other);
}

// The mirror of SetFMRate: here the deviation wins and the rate is moved.
SetOutcome SetFMDeviation(FMSettings& s, double deviation) {
  const SetOutcome own = ClampInto(deviation, kModMinRate, kModMaxRate, s.deviation);
  if (own == SetOutcome::Refused) return own;
  SetOutcome other = SetOutcome::Stored;
  if (s.rate < s.deviation / 1000.0) {
    s.rate = s.deviation / 1000.0;
    other = SetOutcome::Clamped;
  } else if (s.rate > s.deviation * 1000.0) {
    s.rate = s.deviation * 1000.0;
    other = SetOutcome::Clamped;
  }
  return Worse(own, other);
}

SetOutcome SetFMShape(FMSettings& s, int shape) {
  if (!IsValidModShape(shape)) return SetOutcome::Refused;
  s.shape = static_cast<ModShape>(shape);
  return SetOutcome::Stored;
}

int AMPeriodLength(double rate) {
  if (!std::isfinite(rate)) rate = kModMinRate;
  rate = std::clamp(rate, kModMinRate, kModMaxRate);
  int length = 16384;
  double f = rate * length;
  // Halving keeps the length a power of two. A rate of 10000 starts at 163.84e6 samples per second
  // and stops at 4096 samples, or 40.96e6.
  while (f > 50e6) {
    f *= 0.5;
    length /= 2;
  }
  return length;
}

int FMPeriodLength(double rate, double deviation) {
  if (!std::isfinite(rate)) rate = kModMinRate;
  if (!std::isfinite(deviation)) deviation = kModMinRate;
  rate = std::clamp(rate, kModMinRate, kModMaxRate);
  deviation = std::clamp(deviation, kModMinRate, kModMaxRate);
  const double lower = std::min(rate, deviation);
  // Aims at 3000 times the smaller of rate and deviation, at most 50e6 but not below that smaller
  // value. A rate of 1000 with a deviation of 5000 gives 3e6, so 3000 samples per period.
  const double x = std::max(std::min(3000.0 * lower, 50e6), lower);
  std::int64_t n = TruncCount(x / rate);
  if (n % 2 != 0) --n;
  n = std::max<std::int64_t>(n, 2);
  // Slow modulation: more samples per period rather than a rate the device
  // refuses. The period then stays whole and even.
  if (rate * static_cast<double>(n) < kDeviceMinSampleRate) {
    // The small subtraction stops a quotient that rounding left just above a whole number from
    // costing an extra sample. With a minimum of 12500 and a rate of 1000, n becomes 13 and then
    // 14.
    n = static_cast<std::int64_t>(std::ceil(kDeviceMinSampleRate / rate - 1e-9));
    if (n % 2 != 0) ++n;
  }
  return static_cast<int>(n);
}

double AMShapeValue(ModShape shape, int i, int n) {
  switch (SafeShape(shape)) {
    case ModShapeSine:
      return std::sin(2.0 * kPi * i / n);
    case ModShapeSquare:
      return i < n / 2 ? 1.0 : -1.0;
    case ModShapeTriangle: {
      const int t = i < n / 2 ? i : n - i;
      return static_cast<double>(t) / (n / 4) - 1.0;
    }
    case ModShapeRamp:
      return static_cast<double>(i) / (n / 2) - 1.0;
  }
  return 0.0;
}

double FMShapeValue(ModShape shape, int i, int n) {
  // Halves and quarters are taken in double because FM periods are even but need not divide by
  // four: a quarter of 14 is 3.5.
  const double half = 0.5 * n;
  switch (SafeShape(shape)) {
    case ModShapeSine:
      return std::sin(2.0 * kPi * i / n);
    case ModShapeSquare:
      return i < half ? 1.0 : -1.0;
    case ModShapeTriangle: {
      const double t = i < half ? i : n - i;
      return t / (0.25 * n) - 1.0;
    }
    case ModShapeRamp:
      // -1 + 1/n .. 1 - 1/n: the ramp's samples centred on zero.
      return (2.0 * i + 1.0) / n - 1.0;
  }
  return 0.0;
}

FinishedWaveform BuildAM(const AMSettings& in, const BuildControl& control) {
  FinishedWaveform out;
  AMSettings s;
  SetAMRate(s, in.rate);
  SetAMDepth(s, in.depth);
  SetAMShape(s, in.shape);
  const int n = AMPeriodLength(s.rate);
  out.sampleRate = s.rate * n;
  if (!CheckDeviceRate(out.sampleRate, QStringLiteral("AM"))) return out;
  if (control.Cancelled()) {
    out.cancelled = true;
    return out;
  }
  // The envelope is centred on 0.5, so a depth of 100 swings it from 0 to 1 and a depth of 50 from
  // 0.25 to 0.75.
  const double m = s.depth / 200.0;
  out.samples = DSP::Vec<c32>(n);
  for (int i = 0; i < n; ++i) {
    out.samples[i] = c32(static_cast<float>(0.5 + m * AMShapeValue(s.shape, i, n)), 0.0f);
  }
  out.valid = true;
  return out;
}

FinishedWaveform BuildFM(const FMSettings& in, const BuildControl& control) {
  FinishedWaveform out;
  FMSettings s;
  // Rate first, then deviation: the same coupling a page applies.
  SetFMRate(s, in.rate);
  // Being last, the deviation wins where the pair breaks the ratio limit: 10 and 20000, if both
  // are in range, end as a rate of 20.
  SetFMDeviation(s, in.deviation);
  SetFMShape(s, in.shape);
  const int n = FMPeriodLength(s.rate, s.deviation);
  out.sampleRate = s.rate * n;
  if (!CheckDeviceRate(out.sampleRate, QStringLiteral("FM"))) return out;
  if (control.Cancelled()) {
    out.cancelled = true;
    return out;
  }
  // Short periods are repeated by doubling until there are at least 1024 samples, so 14 becomes
  // 1792. Whole periods leave the sample rate unchanged.
  int length = n;
  while (length < 1024) length *= 2;
  out.samples = DSP::Vec<c32>(length);
  // Phase accumulated in double: the shapes sum to zero over a period, so
  // the period closes on the phase it started from and repeats seamlessly.
  const double step = s.deviation / out.sampleRate;
  double cycles = 0.0;
  for (int i = 0; i < n; ++i) {
    cycles += step * FMShapeValue(s.shape, i, n);
    // Only the fraction of a cycle matters to the sine and cosine, and wrapping keeps the sum
    // small and precise.
    cycles -= std::floor(cycles);
    const double ph = 2.0 * kPi * cycles;
    out.samples[i] = c32(static_cast<float>(std::cos(ph)), static_cast<float>(std::sin(ph)));
  }
  // Each pass copies all that is filled so far. The length is n times a power of two, so the last
  // copy ends exactly at the end of the buffer.
  for (int filled = n; filled < length; filled *= 2) {
    DSP::Copy(out.samples.ptr(), out.samples.ptr() + filled, filled);
  }
  out.valid = true;
  return out;
}
