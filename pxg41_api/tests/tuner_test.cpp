/*
 * Checks a tuner that multiplies complex samples by a running tone, its frequency given in cycles
 * per sample. The tuner carries its phase from one call to the next, so the tests count samples
 * across blocks and compare the output with a reference tone computed separately in long double.
 * Other cases cover the accepted frequency range, exact copying at whole-cycle frequencies, and a
 * tuner whose tone generation is switched off.
 */
#include "freq_tuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr long double kTwoPiL = 6.283185307179586476925286766559L;

std::complex<long double> Phasor(long double cycles) {
  const long double a = kTwoPiL * (cycles - std::floor(cycles));
  return {std::cos(a), std::sin(a)};
}

TEST(Tuner, FrequencyRange) {
  IQFreqTuner_32fc t(0.0, 16, true);
  t.SetFreq(-0.25);
  EXPECT_EQ(t.Freq(), 0.75);
  t.SetFreq(1.0);
  EXPECT_EQ(t.Freq(), 1.0);
  t.SetFreq(-1.0);
  EXPECT_EQ(t.Freq(), 0.0);
}

// One cycle is added once at most: -1.5 becomes -0.5 and is still refused. NaN fails both
// comparisons.
TEST(TunerDeathTest, FrequencyOutsideTheRange) {
  IQFreqTuner_32fc t(0.0, 16, true);
  EXPECT_DEATH(t.SetFreq(1.2), "freq >= 0.0 && freq <= 1.0");
  EXPECT_DEATH(t.SetFreq(-1.5), "freq >= 0.0 && freq <= 1.0");
  EXPECT_DEATH(t.SetFreq(std::nan("")), "freq >= 0.0 && freq <= 1.0");
  c32 buf[32] = {};
  t.SetFreq(0.1);
  EXPECT_DEATH(t.Tune_I(buf, 17), "n <= segmentLength");
}

TEST(Tuner, QuarterRateOnAConstantContinuesAcrossBlocks) {
  IQFreqTuner_32fc t(0.25, 64, true);
  const c32 expect[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  int k = 0;
  // The index k runs on over the blocks, so the second block must start at expect[3], a quarter
  // turn behind the first sample.
  for (int block : {3, 5, 1, 7}) {
    std::vector<c32> buf(static_cast<std::size_t>(block), c32(1, 0));
    t.Tune_I(buf.data(), block);
    for (int i = 0; i < block; ++i, ++k) {
      EXPECT_NEAR(buf[i].real(), expect[k % 4].real(), 1e-7) << k;
      EXPECT_NEAR(buf[i].imag(), expect[k % 4].imag(), 1e-7) << k;
    }
  }
}

TEST(Tuner, MatchesLongDoubleToneOverAThousandBlocks) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> len(1, 700);
  for (double f : {0.1234567, -0.25, 1e-7, 0.4999, -0.3333333333, 0.987654321}) {
    SCOPED_TRACE(f);
    IQFreqTuner_32fc t(f, 4096, true);
    const long double fs = f < 0 ? f + 1.0L : f;
    long long k = 0;
    double worst = 0;
    std::vector<c32> in(4096), out(4096);
    // Reference phasor: exact every 256 samples, long double steps between.
    const std::complex<long double> step = Phasor(fs);
    std::complex<long double> ph = 1.0L;
    for (int b = 0; b < 1000; ++b) {
      const int n = len(rng);
      for (int i = 0; i < n; ++i) in[i] = c32(0.5f + 0.001f * (i % 7), -0.25f);
      t.Tune(in.data(), out.data(), n);
      for (int i = 0; i < n; ++i, ++k) {
        // The restart from the absolute sample number every 256 samples keeps rounding errors of
        // the repeated multiplication from building up in the reference.
        ph = (k % 256 == 0) ? Phasor(fs * static_cast<long double>(k)) : ph * step;
        const std::complex<long double> ref = std::complex<long double>(in[i].real(), in[i].imag()) * ph;
        worst = std::max(worst, static_cast<double>(std::abs(std::complex<long double>(out[i].real(), out[i].imag()) - ref)));
      }
    }
    EXPECT_LT(worst, 2e-7);
  }
}

// The two generated segments are dropped unused but still advance the phase by 8000 samples, where
// the tuned block then starts.
TEST(Tuner, ToneSegmentInDoubleIsExactToDoublePrecision) {
  IQFreqTuner_32fc t(0.3141592, 5000, true);
  t.GenNextToneSegment(5000);
  t.GenNextToneSegment(3000);
  std::vector<c32> one(10, c32(1, 0));
  t.Tune_I(one.data(), 10);
  for (int i = 0; i < 10; ++i) {
    const auto ref = Phasor(0.3141592L * (8000 + i));
    EXPECT_NEAR(one[i].real(), static_cast<double>(ref.real()), 1e-7);
    EXPECT_NEAR(one[i].imag(), static_cast<double>(ref.imag()), 1e-7);
  }
}

TEST(Tuner, FrequencyZeroAndOneCopy) {
  for (double f : {0.0, 1.0, -1.0}) {
    IQFreqTuner_32fc t(f, 64, true);
    std::vector<c32> in(50);
    for (int i = 0; i < 50; ++i) in[i] = c32(0.1f * i, -0.3f * i);
    // The output is filled with 7s first, so a sample that Tune left unwritten would show.
    std::vector<c32> out(50, c32(7, 7));
    t.Tune(in.data(), out.data(), 50);
    EXPECT_EQ(out, in);
    std::vector<c32> same = in;
    t.Tune_I(same.data(), 50);
    EXPECT_EQ(same, in);
    EXPECT_EQ(t.Phase(), 0.0);
  }
}

TEST(Tuner, NewFrequencyContinuesWithoutAPhaseJump) {
  IQFreqTuner_32fc t(0.1, 256, true);
  std::vector<c32> a(100, c32(1, 0)), b(100, c32(1, 0));
  t.Tune_I(a.data(), 100);
  t.SetFreq(-0.2);
  t.Tune_I(b.data(), 100);
  // Phase after the first block: 2 pi 0.1 x 100; then steps of -0.2 cycles.
  for (int i = 0; i < 100; ++i) {
    // The first 100 samples turn the phase by exactly 10 cycles, so the second block starts at
    // phase 0.
    const auto ref = Phasor(0.1L * 100 - 0.2L * i);
    EXPECT_NEAR(b[i].real(), static_cast<double>(ref.real()), 1e-6) << i;
    EXPECT_NEAR(b[i].imag(), static_cast<double>(ref.imag()), 1e-6) << i;
  }
}

TEST(Tuner, MagnitudeAndPhaseOffset) {
  IQFreqTuner_32fc t(0.125, 64, true);
  t.SetMagnitude(2.0);
  t.SetPhaseOffset(3);  // 3 x 2 pi / 8
  std::vector<c32> v(8, c32(1, 0));
  t.Tune_I(v.data(), 8);
  for (int i = 0; i < 8; ++i) {
    const auto ref = Phasor(0.125L * (i + 3));
    EXPECT_NEAR(v[i].real(), 2.0 * static_cast<double>(ref.real()), 1e-6);
    EXPECT_NEAR(v[i].imag(), 2.0 * static_cast<double>(ref.imag()), 1e-6);
  }
}

// With generation off the segment keeps its initial zeros, and tuning multiplies every sample by
// them.
TEST(Tuner, WithoutGenerationTheSegmentIsReused) {
  IQFreqTuner_32fc t(0.25, 8, false);
  t.GenNextToneSegment(4);  // nothing while generation is off
  std::vector<c32> v(4, c32(1, 0));
  t.Tune_I(v.data(), 4);
  for (const c32& x : v) EXPECT_EQ(x, c32(0, 0));
}

}  // namespace
