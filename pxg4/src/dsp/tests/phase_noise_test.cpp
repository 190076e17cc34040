/*
 * Checks clamped interpolation, the default phase noise curve and the phasor sequences generated
 * from such curves. A sequence is turned back into phases, which are then judged in two ways:
 * their RMS against the integral of the curve, and their Welch spectrum against the curve's level
 * at chosen offsets. CurveLevel works out the expected level separately from the generator. The
 * default sequence is costly, so the fixture makes it once for its whole suite and the tests only
 * read it.
 */
#include "dsp/phase_noise_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/dsp_filters.h"
#include "dsp/math_constants.h"

namespace {

using pxgmath::kPi;

TEST(Interp1, ClampedLinearInterpolation) {
  const std::vector<double> xs = {1, 2, 4};
  const std::vector<double> ys = {10, 20, 40};
  const struct {
    double x;
    double y;
  } cases[] = {{0, 10}, {1, 10}, {1.5, 15}, {2, 20}, {3, 30}, {4, 40}, {5, 40}, {-1e300, 10}, {1e300, 40}};
  // Between points the value is linear, so 3 lies halfway from 2 to 4 and gives 20 + 0.5 * 20 =
  // 30; outside them the end value is held.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Interp1(xs, ys, c.x), c.y) << c.x;
  // Lists of unequal length, like empty ones, give 0 rather than a read past the end.
  EXPECT_EQ(Interp1({1, 2}, {1, 2, 3}, 1.5), 0.0);
  EXPECT_EQ(Interp1({}, {}, 1.5), 0.0);
  EXPECT_EQ(Interp1({7}, {3}, -100), 3.0);
  EXPECT_EQ(Interp1({7}, {3}, 100), 3.0);
  // A repeated end point must not divide by zero.
  EXPECT_EQ(Interp1({1, 2, 2}, {1, 5, 9}, 2), 9.0);
}

TEST(PhaseNoiseCurve, DefaultCurve) {
  const QVector<PhaseNoiseImpairmentPoint> c = GetDefaultPhaseNoiseCurve();
  const double expected[10][2] = {{1000, -80},   {3000, -84},    {10000, -85},   {20000, -83},    {30000, -84},
                                  {60000, -90},  {100000, -100}, {200000, -113}, {1000000, -130}, {2000000, -138}};
  ASSERT_EQ(c.size(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(c[i].offset, expected[i][0]);
    EXPECT_EQ(c[i].level, expected[i][1]);
  }
}

// The curve's level at an offset, interpolated in dB over log frequency and
// held at its end points, straight from the definition of the curve.
double CurveLevel(const QVector<PhaseNoiseImpairmentPoint>& c, double f) {
  // These two returns also keep an offset of 0 away from log10. The curve must be non-empty and
  // sorted by rising offset.
  if (f <= c.front().offset) return c.front().level;
  if (f >= c.back().offset) return c.back().level;
  for (int i = 1; i < c.size(); ++i) {
    if (f <= c[i].offset) {
      const double a = std::log10(c[i - 1].offset);
      const double b = std::log10(c[i].offset);
      // For 45 kHz between 30 kHz (-84) and 60 kHz (-90), w = log10(1.5) / log10(2) = 0.585, which
      // gives about -87.5 dB.
      const double w = (std::log10(f) - a) / (b - a);
      return c[i - 1].level + w * (c[i].level - c[i - 1].level);
    }
  }
  return c.back().level;
}

// std::arg folds angles into -pi..pi, so this recovers the true phase only while it stays within
// half a turn, as with the sigmas of about 0.02 rad and less used here.
std::vector<double> Phases(const DSP::Vec<c64>& v) {
  std::vector<double> phi(static_cast<std::size_t>(v.Size()));
  for (int k = 0; k < v.Size(); ++k) phi[static_cast<std::size_t>(k)] = std::arg(v.ptr()[k]);
  return phi;
}

// The mean is not removed, so a constant phase offset would count as well. An empty list would
// divide zero by zero.
double Rms(const std::vector<double>& x) {
  double acc = 0;
  for (double v : x) acc += v * v;
  return std::sqrt(acc / static_cast<double>(x.size()));
}

// Two-sided power spectral density (units^2 / Hz) by Welch's method: Hann
// segments of 2048 samples with half overlap.
class Welch {
 public:
  Welch(const std::vector<double>& x, double fs) : psd_(kN / 2, 0.0), fs_(fs) {
    // The order 11 means 2^11 = 2048 points and has to change together with kN.
    DSP::FFT_64fc fft(11, DSP::FFT_NODIV_BY_ANY, DSP::AlgHintAccurate);
    std::vector<double> w(kN);
    double wPower = 0;
    for (int k = 0; k < kN; ++k) {
      w[static_cast<std::size_t>(k)] = 0.5 - 0.5 * std::cos(2 * kPi * k / kN);
      wPower += w[static_cast<std::size_t>(k)] * w[static_cast<std::size_t>(k)];
    }
    std::vector<c64> seg(kN), bins(kN);
    int segments = 0;
    // Samples after the last full segment are dropped: 1000000 samples give 975 segments. Fewer
    // than kN samples would give none, and the division below would yield NaN.
    for (std::size_t start = 0; start + kN <= x.size(); start += kN / 2) {
      for (int k = 0; k < kN; ++k) seg[static_cast<std::size_t>(k)] = c64(x[start + static_cast<std::size_t>(k)] * w[static_cast<std::size_t>(k)], 0);
      fft.Fwd(seg.data(), bins.data());
      for (int k = 0; k < kN / 2; ++k) psd_[static_cast<std::size_t>(k)] += std::norm(bins[static_cast<std::size_t>(k)]);
      ++segments;
    }
    // White noise of variance v has a mean squared bin of v * wPower, so this leaves v / fs, the
    // density over the full two-sided band.
    for (double& p : psd_) p /= segments * wPower * fs;
  }
  // Mean density over the bins within two of f.
  double At(double f) const {
    // At 5 MS/s a bin is about 2441 Hz wide, so 10 kHz falls on bin 4 and averages bins 2 to 6.
    // The centre must lie in 2..1021 to stay inside psd_.
    const int centre = static_cast<int>(std::lround(f / fs_ * kN));
    double acc = 0;
    for (int k = centre - 2; k <= centre + 2; ++k) acc += psd_[static_cast<std::size_t>(k)];
    return acc / 5;
  }

 private:
  static constexpr int kN = 2048;
  std::vector<double> psd_;
  double fs_;
};

class PhaseNoiseDefault : public ::testing::Test {
 protected:
  static constexpr double kRate = 5e6;
  static void SetUpTestSuite() {
    seq_ = std::make_unique<DSP::Vec<c64>>(GetPhaseNoiseImpairment(kRate, GetDefaultPhaseNoiseCurve(), 123));
  }
  static void TearDownTestSuite() { seq_.reset(); }
  static std::unique_ptr<DSP::Vec<c64>> seq_;
};
std::unique_ptr<DSP::Vec<c64>> PhaseNoiseDefault::seq_;

TEST_F(PhaseNoiseDefault, OneMillionUnitPhasors) {
  ASSERT_EQ(seq_->Size(), 1000000);
  for (int k = 0; k < seq_->Size(); ++k) {
    const c64 z = seq_->ptr()[k];
    ASSERT_TRUE(std::isfinite(z.real()) && std::isfinite(z.imag())) << k;
    ASSERT_NEAR(std::abs(z), 1.0, 1e-12) << k;
  }
}

TEST_F(PhaseNoiseDefault, RmsPhaseMatchesTheCurveIntegral) {
  // sigma^2 = 2 * integral over 0..2 MHz of the linear single-sideband
  // density, here by a fine trapezoid over the curve itself.
  const QVector<PhaseNoiseImpairmentPoint> curve = GetDefaultPhaseNoiseCurve();
  double area = 0;
  const double step = 10.0;
  double prev = std::pow(10.0, CurveLevel(curve, 0.0) / 10.0);
  // The extra half hertz keeps the end point at 2 MHz in the sum whatever the rounding.
  for (double f = step; f <= 2e6 + 0.5; f += step) {
    const double cur = std::pow(10.0, CurveLevel(curve, f) / 10.0);
    area += 0.5 * (prev + cur) * step;
    prev = cur;
  }
  const double sigma = std::sqrt(2 * area);
  const std::vector<double> phi = Phases(*seq_);
  EXPECT_NEAR(Rms(phi) / sigma, 1.0, 0.01) << "sigma " << sigma;
}

TEST_F(PhaseNoiseDefault, SpectrumFollowsTheCurve) {
  const Welch psd(Phases(*seq_), kRate);
  const QVector<PhaseNoiseImpairmentPoint> curve = GetDefaultPhaseNoiseCurve();
  for (double f : {10e3, 15e3, 20e3, 30e3, 45e3, 60e3, 100e3, 150e3, 200e3, 400e3, 700e3, 1e6}) {
    // The two-sided phase density in dB compares directly with the curve's single-sideband level,
    // with no 3 dB correction.
    const double measured = 10 * std::log10(psd.At(f));
    EXPECT_NEAR(measured, CurveLevel(curve, f), 1.5) << f << " Hz";
  }
}

TEST_F(PhaseNoiseDefault, DeterministicAndIndependentOfLength) {
  // Only the last argument differs from the fixture's call, 17 instead of 123, and the result must
  // still match bit for bit.
  const DSP::Vec<c64> again = GetPhaseNoiseImpairment(kRate, GetDefaultPhaseNoiseCurve(), 17);
  ASSERT_EQ(again.Size(), seq_->Size());
  EXPECT_EQ(std::memcmp(again.ptr(), seq_->ptr(), sizeof(c64) * static_cast<std::size_t>(again.Size())), 0);
}

TEST_F(PhaseNoiseDefault, UnusablePointsAreIgnoredAndOrderDoesNotMatter) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  QVector<PhaseNoiseImpairmentPoint> messy = GetDefaultPhaseNoiseCurve();
  std::reverse(messy.begin(), messy.end());
  // Each added point is unusable in its own way: an offset that is NaN, negative, infinite or too
  // far out, or a level that is not finite. The bitwise comparison below would show any trace of
  // them.
  messy.insert(3, {nan, -90});
  messy.insert(5, {50000, nan});
  messy.append({-10, -60});
  messy.append({2100000, -50});
  messy.append({inf, -50});
  messy.append({40000, -inf});
  const DSP::Vec<c64> cleaned = GetPhaseNoiseImpairment(kRate, messy, 0);
  ASSERT_EQ(cleaned.Size(), seq_->Size());
  EXPECT_EQ(std::memcmp(cleaned.ptr(), seq_->ptr(), sizeof(c64) * static_cast<std::size_t>(cleaned.Size())), 0);
}

TEST(PhaseNoise, FlatCurveHasItsClosedFormSigmaAndWhiteSpectrum) {
  // -100 dBc/Hz from 1 Hz to beyond 2 MHz: sigma = sqrt(2 * 1e-10 * 2e6) =
  // 0.02 rad; at 4 MS/s the spectrum is white at -100 dBc/Hz.
  const QVector<PhaseNoiseImpairmentPoint> flat = {{1, -100}, {2099998, -100}};
  const DSP::Vec<c64> seq = GetPhaseNoiseImpairment(4e6, flat, 1000000);
  const std::vector<double> phi = Phases(seq);
  EXPECT_NEAR(Rms(phi), 0.02, 0.02 * 0.01);
  const Welch psd(phi, 4e6);
  for (double f : {20e3, 200e3, 1e6, 1.8e6}) EXPECT_NEAR(10 * std::log10(psd.At(f)), -100.0, 1.0) << f;
}

TEST(PhaseNoise, EmptyCurveIsPracticallyNoPhaseNoise) {
  const DSP::Vec<c64> seq = GetPhaseNoiseImpairment(25e6, {}, 1000000);
  ASSERT_EQ(seq.Size(), 1000000);
  const std::vector<double> phi = Phases(seq);
  // sigma = sqrt(2 * 1e-20 * 2e6) = 2e-7 rad.
  EXPECT_NEAR(Rms(phi), 2e-7, 2e-7 * 0.02);
  // A stride of 997 samples the whole sequence cheaply. The limit of 2e-6 on the imaginary part is
  // ten sigma.
  for (int k = 0; k < seq.Size(); k += 997) {
    EXPECT_NEAR(seq.ptr()[k].real(), 1.0, 1e-12);
    EXPECT_NEAR(seq.ptr()[k].imag(), 0.0, 2e-6);
  }
}

TEST(PhaseNoise, DegenerateRatesAndLevelsGiveFiniteUnitPhasors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double rate;
    QVector<PhaseNoiseImpairmentPoint> curve;
  } cases[] = {
      {nan, GetDefaultPhaseNoiseCurve()},
      {0.0, GetDefaultPhaseNoiseCurve()},
      {-25e6, GetDefaultPhaseNoiseCurve()},
      {25e6, {{1000, 1e300}}},  // overflowing power
  };
  for (const auto& c : cases) {
    const DSP::Vec<c64> seq = GetPhaseNoiseImpairment(c.rate, c.curve, 1000000);
    ASSERT_EQ(seq.Size(), 1000000);
    for (int k = 0; k < seq.Size(); k += 101) {
      const c64 z = seq.ptr()[k];
      ASSERT_TRUE(std::isfinite(z.real()) && std::isfinite(z.imag())) << c.rate << " " << k;
      ASSERT_NEAR(std::abs(z), 1.0, 1e-12);
    }
  }
}

}  // namespace
