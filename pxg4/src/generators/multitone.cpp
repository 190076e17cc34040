#include "generators/multitone.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/dsp.h"
#include "dsp/dsp_filters.h"
#include "dsp/error_queue.h"
#include "dsp/signal_utils.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Smallest integer not below x, forgiving the rounding of a decimal quotient.
std::int64_t CeilCount(double x) {
  const std::int64_t t = TruncCount(x);
  return static_cast<double>(t) >= x - 8.0 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(x))
             ? t
             : t + 1;
}

double ClampSpacing(double a, int count) {
  a = a < kMultitoneMinSpacing ? kMultitoneMinSpacing : std::min(a, kMultitoneMaxSpacing);
  if ((count - 1) * a > kMultitoneMaxSpan) a = kMultitoneMaxSpan / (count - 1);
  return a;
}

}  // namespace

SetOutcome SetMultitonePhase(MultitoneSettings& s, int phase) {
  if (!IsValidMultiTonePhase(phase)) return SetOutcome::Refused;
  s.phase = static_cast<MultiTonePhase>(phase);
  return SetOutcome::Stored;
}

SetOutcome SetMultitoneSeed(MultitoneSettings& s, int seed) {
  const int v = std::clamp(seed, 1, kMultitoneMaxSeed);
  s.seed = v;
  return v == seed ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetMultitoneToneCount(MultitoneSettings& s, int count) {
  int n = std::clamp(count, kMultitoneMinTones, kMultitoneMaxTones);
  if ((n - 1) * s.spacing > kMultitoneMaxSpan) {
    n = static_cast<int>(std::min<std::int64_t>(TruncCount(kMultitoneMaxSpan / s.spacing), kMultitoneMaxTones));
    n = std::clamp(n, kMultitoneMinTones, kMultitoneMaxTones);
  }
  s.toneCount = n;
  return n == count ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetMultitoneSpacing(MultitoneSettings& s, double spacing) {
  if (!std::isfinite(spacing)) return SetOutcome::Refused;
  const double a = ClampSpacing(spacing, s.toneCount);
  s.spacing = a;
  return a == spacing ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetMultitoneNotchWidth(MultitoneSettings& s, double width) {
  if (!std::isfinite(width)) return SetOutcome::Refused;
  const double w = std::clamp(width, 0.0, kMultitoneMaxSpan);
  s.notchWidth = w;
  return w == width ? SetOutcome::Stored : SetOutcome::Clamped;
}

MultitoneSettings SanitizeMultitone(const MultitoneSettings& loaded, const MultitoneSettings& current) {
  MultitoneSettings s = current;
  if (IsValidMultiTonePhase(loaded.phase)) s.phase = loaded.phase;
  s.toneCount = std::clamp(loaded.toneCount, kMultitoneMinTones, kMultitoneMaxTones);
  const double a = std::isfinite(loaded.spacing) ? loaded.spacing : current.spacing;
  s.spacing = ClampSpacing(std::isfinite(a) ? a : 1e6, s.toneCount);
  s.seed = std::clamp(loaded.seed, 1, kMultitoneMaxSeed);
  const double w = std::isfinite(loaded.notchWidth) ? loaded.notchWidth : current.notchWidth;
  s.notchWidth = std::isfinite(w) ? std::clamp(w, 0.0, kMultitoneMaxSpan) : 0.0;
  return s;
}

MultitonePlan PlanMultitone(const MultitoneSettings& in) {
  const MultitoneSettings s = SanitizeMultitone(in, MultitoneSettings{});
  MultitonePlan p;
  const int n = s.toneCount;
  const double a = s.spacing;
  const bool odd = n % 2 != 0;
  const std::int64_t j = (n - 1) / 2;
  p.toneCount = n;
  p.spacing = a;

  // b in units of 1/q: the smallest value above the outermost tone's own
  // bound that keeps 25 % headroom (the whole-number b of the page's rule
  // when q = 1). Odd counts sit at m a, rate 2 b a; even counts at
  // (m + 1/2) a, rate b a. Finer q only when the whole number overshoots
  // what the device accepts; 1024 b stays whole for q dividing 1024.
  const double unit = odd ? 2.0 * a : a;
  std::int64_t bq = 0;
  int q = 1;
  for (int tryQ : {1, 2, 4}) {
    q = tryQ;
    bq = odd ? std::max<std::int64_t>(q * j + 1, CeilCount(1.25 * q * j))
             : std::max<std::int64_t>(q * (n - 1), CeilCount(1.25 * q * (n - 1)));
    if (static_cast<double>(bq) / q * unit <= kDeviceMaxSampleRate) break;
  }
  if (q == 1 && static_cast<double>(bq) * unit < kDeviceMinSampleRate) {
    // Narrow spacing: more oversampling rather than a rate the device refuses.
    bq = std::max<std::int64_t>(bq, CeilCount(kDeviceMinSampleRate / unit));
    while (static_cast<double>(bq) * unit < kDeviceMinSampleRate) ++bq;
  }
  p.oversampling = static_cast<double>(bq) / q;
  p.denominator = q;
  p.sampleRate = p.oversampling * unit;
  // One period holds every tone whole: tone m makes m q (odd) or (2m + 1) q
  // (even) cycles in 2 bq samples.
  const std::int64_t period = 2 * bq;
  std::int64_t length = 1024 * bq / q;
  if (length > kMultitonePatternCap) length = period * std::max<std::int64_t>(1, kMultitonePatternCap / period);
  p.period = static_cast<int>(std::min<std::int64_t>(period, std::numeric_limits<int>::max()));
  p.length = static_cast<int>(std::min<std::int64_t>(length, std::numeric_limits<int>::max()));

  std::vector<float> random;
  if (s.phase == MultiTonePhaseRandom) {
    random.assign(static_cast<std::size_t>(n), 0.0f);
    DSP::RandUniformDirect_32f(random.data(), n, 0.0f, static_cast<float>(kTwoPi), static_cast<unsigned>(s.seed));
  }
  p.tones.resize(static_cast<std::size_t>(n));
  const int first = odd ? -static_cast<int>(j) : -n / 2;
  for (int k = 0; k < n; ++k) {
    MultitoneTone& t = p.tones[static_cast<std::size_t>(k)];
    t.index = first + k;
    // Twice the offset from the carrier, in spacings: an integer.
    const double twice = odd ? 2.0 * t.index : 2.0 * t.index + 1.0;
    t.frequency = twice * 0.5 * a / p.sampleRate;
    const double offset2 = std::fabs(twice) * a;
    // Strictly inside half the notch; a decimal width that equals the tones'
    // distance keeps them.
    t.notched = s.notchWidth > offset2 * (1.0 + 1e-12);
    std::int64_t bin = (odd ? t.index : 2 * t.index + 1) * static_cast<std::int64_t>(q);
    bin %= period;
    if (bin < 0) bin += period;
    t.bin = static_cast<int>(bin);
    switch (s.phase) {
      case MultiTonePhaseFixed:
        t.phase = 0.0f;
        break;
      case MultiTonePhaseRandom:
        t.phase = random[static_cast<std::size_t>(k)];
        break;
      case MultiTonePhaseParabolic: {
        const double m1 = t.index - 1.0;
        const float raw = static_cast<float>(kPi * m1 * m1 / n + kPi / 4.0);
        t.phase = static_cast<float>(std::fmod(static_cast<double>(raw), kTwoPi));
        break;
      }
    }
    if (!t.notched) ++p.audibleTones;
  }
  return p;
}

FinishedWaveform BuildMultitone(const MultitoneSettings& s, const BuildControl& control) {
  FinishedWaveform out;
  const MultitonePlan p = PlanMultitone(s);
  out.sampleRate = p.sampleRate;
  if (p.audibleTones == 0) {
    SysErr::AddSystemError(ErrInvalidOperation, QStringLiteral("Multitone notch removes every tone"));
    return out;
  }
  if (!CheckDeviceRate(out.sampleRate, QStringLiteral("Multitone"))) return out;
  if (control.Cancelled()) {
    out.cancelled = true;
    return out;
  }
  control.Progress(0);

  // Every tone sits on a bin of one period, so one inverse transform of the
  // period gives the whole sum at once.
  const int q = p.period;
  DSP::Vec<c64> spectrum(q);
  DSP::Zero(spectrum.ptr(), q);
  for (const MultitoneTone& t : p.tones) {
    if (!t.notched) spectrum[t.bin] += std::polar(1.0, static_cast<double>(t.phase));
  }
  {
    DSP::DFT_64fc dft(q, DSP::FFT_NODIV_BY_ANY);
    dft.Inv(spectrum.ptr(), spectrum.ptr());
  }
  control.Progress(50);
  if (control.Cancelled()) {
    out.cancelled = true;
    return out;
  }

  out.samples = DSP::Vec<c32>(p.length);
  DSP::Convert(spectrum.ptr(), out.samples.ptr(), q);
  spectrum = DSP::Vec<c64>();
  NormalisePeak(out.samples.ptr(), q);
  for (int filled = q; filled < p.length;) {
    const int len = std::min(filled, p.length - filled);
    DSP::Copy(out.samples.ptr(), out.samples.ptr() + filled, len);
    filled += len;
  }
  const double power = AveragePowerDBM(out.samples.ptr(), p.length);
  out.levelOffsetDb = -power;
  out.valid = std::isfinite(out.levelOffsetDb);
  control.Progress(100);
  return out;
}
