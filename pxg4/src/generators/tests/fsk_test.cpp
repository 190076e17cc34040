// Continuous-phase FSK: levels, impulse heights, unit magnitude, the
// deviation clamp, growth and the seam-continuous repetition with the
// impairments applied after the rotation.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "dsp/dsp_filters.h"
#include "dsp/error_queue.h"
#include "generators/fsk.h"
#include "dsp/math_constants.h"

namespace {

using pxgmath::kPi;

DigitalModSettings Fsk(DigitalMod m, int order, int os) {
  DigitalModSettings s;
  SetModulationType(s, m);
  SetBitSource(s, order);
  SetOversample(s, os);
  return s;
}

double PhaseStep(c32 a, c32 b) { return std::arg(std::complex<double>(b) * std::conj(std::complex<double>(a))); }

}  // namespace

TEST(GenFsk, LevelTable) {
  const std::vector<std::vector<int>> want = {
      {-1, 1},
      {-3, -1, 3, 1},
      {-7, -5, -1, -3, 7, 5, 1, 3},
      {-15, -13, -9, -11, -1, -3, -7, -5, 15, 13, 9, 11, 1, 3, 7, 5},
  };
  for (int b = 1; b <= 4; ++b) {
    for (int s = 0; s < (1 << b); ++s) EXPECT_EQ(FskLevel(s, b), want[b - 1][s]) << b << " " << s;
  }
  EXPECT_EQ(FskLevel(5, 1), -1.0f);
  EXPECT_EQ(FskLevel(4, 2), 0.0f);
  EXPECT_EQ(FskLevel(-1, 3), 0.0f);
}

TEST(GenFsk, ImpulseHeightsAndTotalTurnPerSymbol) {
  // 4FSK, 100 kHz deviation at 100 kBd and os 4: d = 0.25, symbol 2 turns
  // the phase by 2 pi 0.25 x 4 over its pulse; with a flat pulse of os taps
  // that is 2 pi x 0.25 per sample inside the symbol.
  DigitalModSettings s = Fsk(DigitalMod4FSK, 7, 4);
  SetSymbolRate(s, 100e3);
  SetFskDeviation(s, 100e3);
  SetFilterType(s, FilterTypeCustom);
  SetCustomTaps(s, {1, 1, 1, 1});
  const ModPattern p = BuildFskPattern(s);
  ASSERT_TRUE(p.Ready()) << p.refusal.toStdString();
  EXPECT_EQ(p.sampleRate, 400e3);
  QString why;
  const std::vector<int> sym = BuildSymbols(s, 2, &why);
  for (std::size_t k = 0; k < sym.size(); ++k) {
    const int n = static_cast<int>(k) * 4;
    const c32 prev = p.samples.ptr()[(n + p.burstSamples - 1) % p.burstSamples];
    const double step = PhaseStep(prev, p.samples.ptr()[n]) / (2 * kPi);
    ASSERT_NEAR(step, 0.25 * FskLevel(sym[k], 2) / 3.0, 1e-5) << k;
  }
  // 2FSK with any pulse: each symbol turns the phase by +-2 pi dev / Rs in
  // total, so the whole pattern turns by 2 pi dev / Rs x (ones - zeros).
  DigitalModSettings t = Fsk(DigitalMod2FSK, 7, 8);
  SetSymbolRate(t, 100e3);
  SetFskDeviation(t, 12.5e3);
  const ModPattern q = BuildFskPattern(t);
  ASSERT_TRUE(q.Ready());
  // The phase accumulates from 0, so the last sample's angle is the total
  // turn: PN7 holds 64 ones and 63 zeros.
  const double turn = std::arg(std::complex<double>(q.samples.ptr()[q.burstSamples - 1]));
  EXPECT_NEAR(std::remainder(turn - 2 * kPi * 0.125 * (64 - 63), 2 * kPi), 0.0, 1e-3);
}

TEST(GenFsk, UnitMagnitudeOverTheLongestPattern) {
#ifdef PXG_SANITIZER_BUILD
  const int order = 15;
#else
  const int order = 21;
#endif
  DigitalModSettings s = Fsk(DigitalMod16FSK, order, 64);
  SetSymbolRate(s, 843750);
  SetFskDeviation(s, 5e6);
  // The magnitude depends on how many phase steps accumulate, not on the
  // pulse: a short Gaussian keeps the build quick.
  SetFilterType(s, FilterTypeGaussian);
  SetFilterLength(s, 4);
  const ModPattern p = BuildFskPattern(s);
  ASSERT_TRUE(p.Ready()) << p.refusal.toStdString();
  EXPECT_EQ(p.burstSamples, ((1 << order) - 1) * 64);
  float worst = 0;
  for (int n = 0; n < p.burstSamples; ++n) worst = std::max(worst, std::fabs(std::abs(p.samples.ptr()[n]) - 1.0f));
  EXPECT_LE(worst, 1e-3f);
  EXPECT_NEAR(p.PowerDb(), 0.0, 1e-4);
}

TEST(GenFsk, DeviationClampedBelowHalfTheSampleRate) {
  SysErr::ClearErrors();
  DigitalModSettings s = Fsk(DigitalMod2FSK, 7, 2);
  SetSymbolRate(s, 100e3);  // fs 200 kHz
  SetFskDeviation(s, 150e3);
  SetFilterType(s, FilterTypeCustom);
  SetCustomTaps(s, {1, 1, 1, 1});
  const ModPattern p = BuildFskPattern(s);
  ASSERT_TRUE(p.Ready());
  EXPECT_EQ(SysErr::GetErrorCount(), 1);
  EXPECT_TRUE(SysErr::GetNextErrorAsString().contains(QStringLiteral("clamped")));
  // The largest phase step stays below pi: no folding.
  double worst = 0;
  for (int n = 1; n < p.burstSamples; ++n) worst = std::max(worst, std::fabs(PhaseStep(p.samples.ptr()[n - 1], p.samples.ptr()[n])));
  EXPECT_LT(worst, kPi * 0.99);
  SysErr::ClearErrors();
}

TEST(GenFsk, RefusesEmptyAndPoisonedInput) {
  DigitalModSettings a = Fsk(DigitalMod4FSK, kBitSourceCustom, 4);
  SetDataSequence(a, QStringLiteral("1"));  // shorter than a symbol: the growth would never end
  EXPECT_FALSE(BuildFskPattern(a).Ready());
  DigitalModSettings b = Fsk(DigitalMod2FSK, 7, 4);
  b.filterType = FilterTypeCustom;
  b.customTaps = {0, 0, 0, 0};
  EXPECT_FALSE(BuildFskPattern(b).Ready());
  b.customTaps.clear();
  EXPECT_FALSE(BuildFskPattern(b).Ready());
  DigitalModSettings c = Fsk(DigitalModQPSK, 7, 4);
  EXPECT_FALSE(BuildFskPattern(c).Ready());
  DigitalModSettings d = Fsk(DigitalMod2FSK, 7, 4);
  d.fskDeviation = NAN;
  EXPECT_FALSE(BuildFskPattern(d).Ready());

  FskRepeater r;
  EXPECT_FALSE(r.Init(DSP::Vec32fc(), 100, ImpairmentSettings()));
}

TEST(GenFsk, GrowthJoinsCopiesWithoutPhaseSteps) {
  // 1000 samples at 1 MS/s, block 10000: doubled four times to 16000.
  DSP::Vec32fc x(1000);
  double ph = 0.3;
  for (int n = 0; n < 1000; ++n) {
    ph += 0.01 + 0.002 * std::sin(n * 0.05);
    x.ptr()[n] = c32(static_cast<float>(std::cos(ph)), static_cast<float>(std::sin(ph)));
  }
  const DSP::Vec32fc orig = x;
  GrowContinuous(x, 10000);
  ASSERT_EQ(x.Size(), 16000);
  for (int k = 1000; k < 16000; k += 1000) {
    // The first sample of each copy follows its predecessor by the pattern's
    // own first step from an angle of zero.
    const double want = std::arg(std::complex<double>(orig.ptr()[0]));
    ASSERT_NEAR(PhaseStep(x.ptr()[k - 1], x.ptr()[k]), want, 1e-5) << k;
    ASSERT_NEAR(std::abs(x.ptr()[k + 500]), 1.0f, 1e-5);
  }
}

TEST(GenFsk, RepetitionsJoinWithoutPhaseSteps) {
  DigitalModSettings s = Fsk(DigitalMod4FSK, 7, 8);
  SetSymbolRate(s, 100e3);
  SetFskDeviation(s, 70e3);
  ModPattern p = BuildFskPattern(s);
  ASSERT_TRUE(p.Ready());
  const int block = static_cast<int>(p.sampleRate / 100);  // 8000
  const DSP::Vec32fc clean = p.samples;
  FskRepeater r;
  ASSERT_TRUE(r.Init(std::move(p.samples), block, ImpairmentSettings()));
  ASSERT_GE(r.Length(), block);
  const int L = r.Length();
  std::vector<c32> stream(static_cast<std::size_t>(3 * L));
  for (int m = 0; m < 3; ++m) {
    for (int pos = 0; pos < L; pos += 1000) r.Read(pos, std::min(1000, L - pos), stream.data() + m * L + pos);
    r.Advance();
  }
  // The pattern's phase starts from 0, so its first sample's angle is the
  // step into it; at each seam the stream must take exactly that step.
  const double first = std::arg(std::complex<double>(clean.ptr()[0]));
  for (int m = 1; m < 3; ++m) {
    EXPECT_NEAR(PhaseStep(stream[static_cast<std::size_t>(m * L - 1)], stream[static_cast<std::size_t>(m * L)]), first, 1e-5);
  }
  for (const c32& v : stream) ASSERT_NEAR(std::abs(v), 1.0f, 1e-4);
}

TEST(GenFsk, ImpairmentsActOnTheStreamAfterTheRotation) {
  DigitalModSettings s = Fsk(DigitalMod2FSK, 7, 8);
  SetSymbolRate(s, 100e3);
  SetFskDeviation(s, 31e3);
  ModPattern p = BuildFskPattern(s);
  ASSERT_TRUE(p.Ready());
  const int block = 4000;

  // The clean stream of four repetitions, built by the repeater without
  // impairments.
  FskRepeater clean;
  ASSERT_TRUE(clean.Init(p.samples, block, ImpairmentSettings()));
  const int L = clean.Length();
  std::vector<c32> y(static_cast<std::size_t>(4 * L));
  for (int m = 0; m < 4; ++m) {
    clean.Read(0, L, y.data() + m * L);
    clean.Advance();
  }

  ImpairmentSettings imp;
  imp.channelFilterEnabled = true;
  imp.channelFilter = {c32(0.1f, 0.05f), c32(0.2f, 0), c32(1, 0), c32(0.3f, -0.1f), c32(0, 0.2f)};
  imp.amplImbalanceDb = 1.5;
  imp.phaseImbalanceDeg = 7.0;
  FskRepeater r;
  ASSERT_TRUE(r.Init(p.samples, block, imp));
  ASSERT_EQ(r.Length(), L);
  std::vector<c32> z(static_cast<std::size_t>(4 * L));
  for (int m = 0; m < 4; ++m) {
    for (int pos = 0; pos < L; pos += 999) r.Read(pos, std::min(999, L - pos), z.data() + m * L + pos);
    r.Advance();
  }
  // Truth: the channel filter run linearly over the clean stream (group
  // delay taps/2 removed), then the imbalance. Compared away from the
  // stream's own start and end, so across the inner seams.
  const int T = 5, D = T / 2;
  std::vector<c32> want(y.size());
  for (std::size_t n = 0; n + D < y.size(); ++n) {
    std::complex<double> acc = 0;
    for (int k = 0; k < T; ++k) {
      const long i = static_cast<long>(n) + D - k;
      if (i >= 0) acc += std::complex<double>(imp.channelFilter[static_cast<std::size_t>(k)]) * std::complex<double>(y[static_cast<std::size_t>(i)]);
    }
    want[n] = c32(static_cast<float>(acc.real()), static_cast<float>(acc.imag()));
  }
  DSP::IQImbalance(want.data(), imp.amplImbalanceDb, imp.phaseImbalanceDeg, static_cast<int>(want.size()));
  double worst = 0;
  for (std::size_t n = static_cast<std::size_t>(L / 2); n < static_cast<std::size_t>(3 * L + L / 2); ++n) {
    worst = std::max(worst, static_cast<double>(std::abs(z[n] - want[n])));
  }
  EXPECT_LT(worst, 2e-4);
}

TEST(GenFsk, RotateByAngle) {
  std::vector<c32> a = {c32(1, 0), c32(0, 2)}, b(2);
  impairRotate_32fc(a.data(), b.data(), kPi / 2, 2);
  EXPECT_NEAR(b[0].real(), 0, 1e-7);
  EXPECT_NEAR(b[0].imag(), 1, 1e-7);
  EXPECT_NEAR(b[1].real(), -2, 1e-6);
  impairRotate_32fc(a.data(), a.data(), kPi, 2);
  EXPECT_NEAR(a[0].real(), -1, 1e-7);
}

TEST(GenFsk, StopFromAnotherThreadEndsTheBuild) {
  DigitalModSettings s = Fsk(DigitalMod8FSK, 21, 64);
  SetSymbolRate(s, 843750);
  std::atomic<bool> running{true};
  ModPattern p;
  BuildControl control;
  control.cancelled = [&running] { return !running.load(); };
  std::thread t([&] { p = BuildFskPattern(s, control); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  running = false;
  t.join();
  EXPECT_FALSE(p.Ready());
  EXPECT_TRUE(p.cancelled);
  EXPECT_TRUE(p.refusal.isEmpty());  // a stop is no refusal
}
