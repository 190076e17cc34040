/*
 * Checks the AM and FM waveform builders against closed-form values: period lengths, sample rates,
 * shapes, spectra and the treatment of out-of-range or non-finite settings. A test usually fills a
 * settings record, directly or through its setters, hands it to BuildAM or BuildFM and inspects
 * the returned waveform. The two spectrum tests write samples to a temporary folder as complex64
 * files, have a numpy script measure them and compare the named values it prints. The FM script
 * needs scipy as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "generators/analog.h"
#include "python_check.h"
#include "dsp/math_constants.h"

namespace {

using pxgmath::kPi;
using pxgmath::kNaN;

// ---- AM ---------------------------------------------------------------------

TEST(AMRate, PeriodHalvedWhileTheRateExceedsFiftyMegasamples) {
  struct Case {
    double rate;
    int length;
    double sampleRate;
  };
  // 3051 x 16384 = 49987584 stays below 5e7, so the period keeps its full length, while 3052 x
  // 16384 = 50003968 goes over and is halved to 8192. At 10 MHz the halving goes on down to 4
  // samples, since 8 would still need 80 MS/s.
  const Case cases[] = {
      {1.0, 16384, 16384.0},        {1000.0, 16384, 16384000.0}, {3051.0, 16384, 49987584.0},
      {3052.0, 8192, 25001984.0},   {10e6, 4, 40e6},             {0.2, 16384, 16384.0},  // clamped to 1 Hz
  };
  for (const Case& c : cases) {
    AMSettings s;
    // Written straight into the record, past SetAMRate, so the 0.2 Hz row tests the builder's own
    // clamp and not the setter's.
    s.rate = c.rate;
    EXPECT_EQ(AMPeriodLength(c.rate), c.length) << c.rate;
    const FinishedWaveform w = BuildAM(s);
    ASSERT_TRUE(w.valid);
    EXPECT_EQ(w.samples.Size(), c.length);
    EXPECT_DOUBLE_EQ(w.sampleRate, c.sampleRate);
    EXPECT_TRUE(DeviceAcceptsSampleRate(w.sampleRate));
    EXPECT_EQ(w.levelOffsetDb, 0.0);
    EXPECT_EQ(w.playback, FinishedWaveform::Playback::Continuous);
  }
}

TEST(AMPattern, EveryShapeFollowsItsClosedForm) {
  for (int shape = 0; shape < 4; ++shape) {
    AMSettings s;
    s.rate = 1000.0;
    s.depth = 80.0;
    s.shape = static_cast<ModShape>(shape);
    const FinishedWaveform w = BuildAM(s);
    const int n = w.samples.Size();
    ASSERT_EQ(n, 16384);
    // The modulation amplitude is depth / 200, here 80 / 200 = 0.4, so the envelope swings between
    // 0.1 and 0.9 around the carrier at 0.5.
    const double m = 0.4;
    for (int i = 0; i < n; i += 97) {
      double v = 0.0;
      switch (shape) {
        case 0: v = std::sin(2.0 * kPi * i / n); break;
        case 1: v = i < n / 2 ? 1.0 : -1.0; break;
        // With n = 16384 a quarter period is 4096: i = 0 gives -1, i = 4096 gives 0 and i = 8192
        // gives the peak of +1, from where n - i runs back down.
        case 2: v = (i < n / 2 ? i : n - i) / (n / 4.0) - 1.0; break;
        case 3: v = i / (n / 2.0) - 1.0; break;
      }
      ASSERT_NEAR(w.samples[i].real(), 0.5 + m * v, 1e-6) << shape << " " << i;
      ASSERT_EQ(w.samples[i].imag(), 0.0f);
    }
  }
}

TEST(AMPattern, ShortTriangleAndZeroDepth) {
  AMSettings s;
  s.rate = 10e6;
  s.depth = 100.0;
  s.shape = ModShapeTriangle;
  const FinishedWaveform w = BuildAM(s);
  ASSERT_EQ(w.samples.Size(), 4);
  // With four samples the triangle takes the values -1, 0, 1, 0; at full depth they are halved and
  // added to 0.5.
  const float expected[] = {0.0f, 0.5f, 1.0f, 0.5f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(w.samples[i].real(), expected[i]);
  for (int shape = 0; shape < 4; ++shape) {
    AMSettings z;
    z.depth = 0.0;
    z.shape = static_cast<ModShape>(shape);
    const FinishedWaveform c = BuildAM(z);
    for (int i = 0; i < c.samples.Size(); i += 501) ASSERT_EQ(c.samples[i], c32(0.5f, 0.0f));
  }
}

TEST(AMSettings, SettersClampAndRefuse) {
  AMSettings s;
  EXPECT_EQ(SetAMRate(s, 0.5), SetOutcome::Clamped);
  EXPECT_EQ(s.rate, 1.0);
  EXPECT_EQ(SetAMRate(s, 2e7), SetOutcome::Clamped);
  EXPECT_EQ(s.rate, 1e7);
  EXPECT_EQ(SetAMDepth(s, 150.0), SetOutcome::Clamped);
  EXPECT_EQ(s.depth, 100.0);
  EXPECT_EQ(SetAMDepth(s, kNaN), SetOutcome::Refused);
  EXPECT_EQ(s.depth, 100.0);
  // An infinite rate is refused like a NaN, not clamped to the nearest limit as a large finite
  // value is.
  EXPECT_EQ(SetAMRate(s, -std::numeric_limits<double>::infinity()), SetOutcome::Refused);
  EXPECT_EQ(SetAMShape(s, 4), SetOutcome::Refused);
  EXPECT_EQ(SetAMShape(s, 2), SetOutcome::Stored);
  EXPECT_EQ(s.shape, ModShapeTriangle);
}

// Sine AM: carrier at 0.5, sidebands at the rate each m/2, so they sit at
// 20 log10(D / 200) dBc; measured with numpy's FFT.
TEST(AMSpectrum, SidebandsAtTwentyLogDepthOverTwoHundred) {
  PXG_REQUIRE_PYTHON();
  QTemporaryDir dir;
  const double depths[] = {100.0, 50.0, 10.0, 1.0};
  for (int k = 0; k < 4; ++k) {
    AMSettings s;
    s.rate = 3052.0;  // a halved period: 8192 samples
    s.depth = depths[k];
    const FinishedWaveform w = BuildAM(s);
    ASSERT_TRUE(pycheck::WriteComplex(dir.filePath(QString("am%1.bin").arg(k)), w.samples.ptr(), w.samples.Size()));
  }
  // Each file holds exactly one modulation period, so without any window bin 0 is the carrier, bin
  // 1 the upper and the last bin the lower sideband. Whatever remains in the other bins counts as
  // spur.
  const auto r = pycheck::Run(R"(
import sys, numpy as np
d = sys.argv[1]
for k in range(4):
    x = np.fromfile(d + '/am%d.bin' % k, dtype=np.complex64).astype(np.complex128)
    X = np.abs(np.fft.fft(x)) / len(x)
    c = X[0]
    print('upper%d %.9f' % (k, 20*np.log10(X[1]/c)))
    print('lower%d %.9f' % (k, 20*np.log10(X[-1]/c)))
    rest = np.delete(X, [0, 1, len(x)-1])
    print('spur%d %.9f' % (k, 20*np.log10(max(rest.max(), 1e-30)/c)))
)",
                                dir.path());
  ASSERT_EQ(r.count("error"), 0u);
  for (int k = 0; k < 4; ++k) {
    // A depth of 50 gives 20 log10(0.25), about -12.04 dBc, and full depth about -6.02 dBc.
    const double expected = 20.0 * std::log10(depths[k] / 200.0);
    EXPECT_NEAR(r.at("upper" + std::to_string(k)), expected, 0.01) << depths[k];
    EXPECT_NEAR(r.at("lower" + std::to_string(k)), expected, 0.01) << depths[k];
    EXPECT_LT(r.at("spur" + std::to_string(k)), -100.0);
  }
}

// ---- FM ---------------------------------------------------------------------

TEST(FMRate, SamplesPerPeriodAndRate) {
  struct Case {
    double rate, deviation;
    int period, length;
    double sampleRate;
  };
  // The rows agree with a target rate of 3000 times the smaller of rate and deviation, held
  // between 12.5 kS/s and 50 MS/s, and an even period: 3000 x 1e4 / 1e6 = 30 samples. Short
  // periods are repeated by a power of two until at least 1024 samples are filled, so 30 becomes
  // 1920 because 32 repeats would stop at 960.
  const Case cases[] = {
      {1000, 1000, 3000, 3000, 3e6},
      {10e6, 10e6, 4, 1024, 40e6},
      {1e6, 1e4, 30, 1920, 30e6},
      {1e7, 1e4, 2, 1024, 2e7},
      {1e6, 2e6, 50, 1600, 50e6},  // 3000 x 1e6 capped at 5e7
      // Slow modulation: the period grows so that the rate reaches 12.5 kS/s
      // (3000 samples would give 3 kS/s, which the device refuses).
      {1, 1, 12500, 12500, 12500},
      {3, 1000, 4168, 4168, 12504},
      {4, 4, 3126, 3126, 12504},
  };
  for (const Case& c : cases) {
    FMSettings s;
    s.rate = c.rate;
    s.deviation = c.deviation;
    EXPECT_EQ(FMPeriodLength(c.rate, c.deviation), c.period) << c.rate << "/" << c.deviation;
    const FinishedWaveform w = BuildFM(s);
    ASSERT_TRUE(w.valid);
    EXPECT_EQ(w.samples.Size(), c.length);
    EXPECT_DOUBLE_EQ(w.sampleRate, c.sampleRate);
    EXPECT_TRUE(DeviceAcceptsSampleRate(w.sampleRate));
    EXPECT_EQ(w.levelOffsetDb, 0.0);
  }
}

TEST(FMSettings, RateAndDeviationStayWithinAThousandfold) {
  FMSettings s;
  s.deviation = 1.0;
  s.rate = 1.0;
  // The field being set wins and its partner follows. A rate of 10 MHz is stored as asked, but the
  // deviation has to rise to a thousandth of it, and that move alone makes the result Clamped.
  EXPECT_EQ(SetFMRate(s, 10e6), SetOutcome::Clamped);
  EXPECT_EQ(s.rate, 10e6);
  EXPECT_EQ(s.deviation, 10000.0);
  FMSettings t;
  t.rate = 5000.0;
  EXPECT_EQ(SetFMDeviation(t, 0.5), SetOutcome::Clamped);
  EXPECT_EQ(t.deviation, 1.0);
  // Here both rules act: 0.5 is raised to the lower limit of 1, and then the rate of 5000 is
  // pulled down to 1000 times that deviation.
  EXPECT_EQ(t.rate, 1000.0);
  EXPECT_EQ(SetFMDeviation(t, 2000.0), SetOutcome::Stored);
  EXPECT_EQ(SetFMRate(t, kNaN), SetOutcome::Refused);
  EXPECT_EQ(SetFMDeviation(t, kNaN), SetOutcome::Refused);
  EXPECT_EQ(t.rate, 1000.0);
  EXPECT_EQ(t.deviation, 2000.0);
  EXPECT_EQ(SetFMShape(t, -1), SetOutcome::Refused);
}

// Every shape, also with quarter periods that are not whole (N = 6, 30) and
// the shortest period (N = 2): the phase advance of a period is zero, so the
// last sample of a period is the carrier phasor itself and the repetition
// joins without a step; the step from sample to sample is 2 pi (D / F) w(i).
TEST(FMShapes, ZeroMeanSoThePhaseClosesEveryPeriod) {
  const double rates[][2] = {{1e6, 3e6}, {1e6, 1e4}, {1e7, 1e4}, {1000, 700}, {1000, 1000}};
  for (const auto& rd : rates) {
    for (int shape = 0; shape < 4; ++shape) {
      FMSettings s;
      s.rate = rd[0];
      s.deviation = rd[1];
      s.shape = static_cast<ModShape>(shape);
      const FinishedWaveform w = BuildFM(s);
      ASSERT_TRUE(w.valid);
      const int n = FMPeriodLength(rd[0], rd[1]);
      const double step = rd[1] / w.sampleRate;
      double sum = 0.0;
      // The phase gained over a period is 2 pi x step times this sum, so a shape whose values do
      // not cancel would leave a phase jump at every repetition.
      for (int i = 0; i < n; ++i) sum += FMShapeValue(static_cast<ModShape>(shape), i, n);
      EXPECT_NEAR(sum, 0.0, 1e-9) << "shape " << shape << " n " << n;
      EXPECT_NEAR(std::abs(w.samples[n - 1] - c32(1.0f, 0.0f)), 0.0, 2e-6) << "shape " << shape << " n " << n;
      const int len = w.samples.Size();
      for (int i = 1; i < len; ++i) {
        // Multiplying by the conjugate of the previous sample leaves only the phase advance
        // between the two, whatever the absolute phase has reached.
        const double dphi = std::arg(std::complex<double>(w.samples[i]) * std::conj(std::complex<double>(w.samples[i - 1])));
        const double expected = 2.0 * kPi * step * FMShapeValue(static_cast<ModShape>(shape), i % n, n);
        // The waveform may hold several periods, hence i % n. The remainder folds the difference
        // into one turn, so equal angles that are expressed a full turn apart still match.
        ASSERT_NEAR(std::remainder(dphi - expected, 2.0 * kPi), 0.0, 1e-5) << "shape " << shape << " i " << i;
      }
    }
  }
}

TEST(FMShapes, TriangleAndRampValues) {
  // N = 6: quarter period 1.5; the triangle runs -1, -1/3, 1/3, 1, 1/3, -1/3.
  const double tri[] = {-1.0, -1.0 / 3, 1.0 / 3, 1.0, 1.0 / 3, -1.0 / 3};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(FMShapeValue(ModShapeTriangle, i, 6), tri[i], 1e-15);
  // The ramp centred on its samples: -1 + 1/N .. 1 - 1/N.
  EXPECT_DOUBLE_EQ(FMShapeValue(ModShapeRamp, 0, 4), -0.75);
  // The ramp is -1 + (2i + 1) / N, so i = 3 of 4 gives 0.75 and the values cancel. The AM ramp
  // starts at -1 itself and has a mean of -1 / N, which would let an FM phase drift.
  EXPECT_DOUBLE_EQ(FMShapeValue(ModShapeRamp, 3, 4), 0.75);
  EXPECT_DOUBLE_EQ(FMShapeValue(ModShapeTriangle, 0, 2), -1.0);
  EXPECT_DOUBLE_EQ(FMShapeValue(ModShapeTriangle, 1, 2), 1.0);
}

// Sine FM lines at k x rate with magnitude |J_k(D / R)| (scipy.special.jv),
// within 0.1 dB; at D / R = 2.4048 the carrier vanishes.
TEST(FMSpectrum, LinesFollowBesselFunctions) {
  PXG_REQUIRE_PYTHON();
  QTemporaryDir dir;
  // The script below repeats this list, and both sides match entries by index, so the two must be
  // changed together.
  const double betas[] = {0.5, 1.0, 2.4048, 5.0, 0.05};
  const double rate = 1000.0;
  for (int k = 0; k < 5; ++k) {
    FMSettings s;
    s.rate = rate;
    s.deviation = betas[k] * rate;
    const FinishedWaveform w = BuildFM(s);
    // Only the first period is written, even when the waveform repeats it, so that FFT bin k lies
    // at k times the modulation rate.
    const int n = FMPeriodLength(s.rate, s.deviation);
    ASSERT_TRUE(pycheck::WriteComplex(dir.filePath(QString("fm%1.bin").arg(k)), w.samples.ptr(), n));
  }
  const auto r = pycheck::Run(R"(
import sys, numpy as np
from scipy.special import jv
d = sys.argv[1]
betas = [0.5, 1.0, 2.4048, 5.0, 0.05]
for k, b in enumerate(betas):
    x = np.fromfile(d + '/fm%d.bin' % k, dtype=np.complex64).astype(np.complex128)
    X = np.abs(np.fft.fft(x)) / len(x)
    worst = 0.0
    for m in range(-12, 13):
        ref = abs(jv(m, b))
        if ref < 1e-2:
            continue
        worst = max(worst, abs(20*np.log10(X[m % len(x)]) - 20*np.log10(ref)))
    print('worst%d %.9f' % (k, worst))
    print('carrier%d %.9f' % (k, 20*np.log10(max(X[0], 1e-30))))
    print('total%d %.9f' % (k, np.sum(X**2)))
)",
                                dir.path());
  ASSERT_EQ(r.count("error"), 0u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_LT(r.at("worst" + std::to_string(k)), 0.1) << "beta " << betas[k];
    // An FM signal has a constant magnitude of 1, so by Parseval's theorem the squared line
    // magnitudes must add up to 1.
    EXPECT_NEAR(r.at("total" + std::to_string(k)), 1.0, 1e-4);
  }
  // Index 2 is the ratio 2.4048. The script skips reference lines below 0.01, so the vanishing
  // carrier is not covered by the worst value and needs this check.
  EXPECT_LT(r.at("carrier2"), -60.0);
}


// No value that is not a number reaches a rate, a size or a sample: a record
// filled past its setters (a preset, a remote command) builds as if the bad
// field held its factory value, or sends nothing.
bool AllFinite(const FinishedWaveform& w) {
  if (!std::isfinite(w.sampleRate) || !std::isfinite(w.levelOffsetDb)) return false;
  // A waveform without samples passes this loop, so callers assert valid before relying on the
  // result.
  for (int i = 0; i < w.samples.Size(); ++i) {
    if (!std::isfinite(w.samples[i].real()) || !std::isfinite(w.samples[i].imag())) return false;
  }
  return true;
}

TEST(AMBuild, NonFiniteFieldsFallBackToFactoryValues) {
  const double bad[] = {kNaN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    AMSettings a;
    a.rate = v;
    a.depth = v;
    const FinishedWaveform w = BuildAM(a);
    ASSERT_TRUE(w.valid);
    EXPECT_TRUE(AllFinite(w));
    // This tells a fallback to 1000 Hz from a clamp: negative infinity clamped to 1 Hz would give
    // 16384, and positive infinity clamped to 10 MHz would give 40e6.
    EXPECT_EQ(w.sampleRate, 1000.0 * 16384);
  }
}

TEST(FMBuild, NonFiniteFieldsFallBackToFactoryValues) {
  const double bad[] = {kNaN, std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    FMSettings f;
    f.rate = v;
    f.deviation = v;
    const FinishedWaveform w = BuildFM(f);
    ASSERT_TRUE(w.valid);
    EXPECT_TRUE(AllFinite(w));
    // The same rate as the 1000 / 1000 row of the table above; infinities clamped to 10 MHz would
    // have given 40e6 instead.
    EXPECT_EQ(w.sampleRate, 3e6);
  }
}

}  // namespace
