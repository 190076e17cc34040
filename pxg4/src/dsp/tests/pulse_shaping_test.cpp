/*
 * Checks the pulse-shaping designs in DSP against references computed here from closed forms, and
 * against literal taps for degenerate input. The table from Designs() drives the tests that hold
 * for several designs at once, with ParamFor supplying the argument after len, while the later
 * tests look at one design each. Closed-form references are sampled without regard to gain and
 * then passed through Normalised, because the designs they are compared with have taps that sum to
 * one. Guarded wraps a design call in sentinel cells, so a stray write shows up as well as a wrong
 * value.
 */
#include "dsp/pulse_shaping.h"
#include "dsp/math_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using pxgmath::kPi;

// Comparing with exactly 0 is enough, as only that value gives 0 / 0. At other integers the result
// is a tiny rounding residue and not a true 0, since kPi is itself rounded, so tests for zeros
// need a tolerance.
double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

double SumOf(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

// Works on its own copy and takes the sum before the first division. The sum must not be zero. {1,
// 2, 5} becomes {0.125, 0.25, 0.625}.
std::vector<double> Normalised(std::vector<double> v) {
  const double s = SumOf(v);
  for (double& x : v) x /= s;
  return v;
}

// Full linear convolution, so {1, 1} with {1, 1} gives {1, 2, 1}. Both inputs need at least one
// value, because the output size is computed in unsigned arithmetic.
std::vector<double> Convolve(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out(a.size() + b.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
  }
  return out;
}

// Raised cosine p(t) = sinc(t) cos(pi beta t) / (1 - (2 beta t)^2), t in
// symbols, with the limit (pi / 4) sinc(1 / (2 beta)) at |t| = 1 / (2 beta).
double RaisedCosine(double t, double beta) {
  // Vanishes at |t| = 1 / (2 beta). With beta = 0 it stays 1, so the limit branch below, which
  // divides by beta, is not taken.
  const double d = 1.0 - 4.0 * beta * beta * t * t;
  // A threshold is used because times such as 10 / 7 are rounded and can leave d slightly off
  // zero, where 0 / 0 would turn into noise. For beta 0.5 and t = 1, d is 0 and the limit is (pi /
  // 4) sinc(1), which is zero up to rounding.
  if (std::fabs(d) < 1e-12) return kPi / 4.0 * Sinc(1.0 / (2.0 * beta));
  return Sinc(t) * std::cos(kPi * beta * t) / d;
}

// Root raised cosine (unit symbol time) from its textbook form; away from the
// singular times only.
double RootRaisedCosine(double t, double beta) {
  // The limit at t = 0, where the general form is 0 / 0. For beta 0.25 it is 1 + 0.25 * 0.2732 =
  // 1.0683.
  if (t == 0.0) return 1.0 + beta * (4.0 / kPi - 1.0);
  // q reaches 1 at |t| = 1 / (4 beta), where the denominator below is zero; callers must step
  // around that time themselves.
  const double q = 4.0 * beta * t;
  return (std::sin(kPi * t * (1 - beta)) + q * std::cos(kPi * t * (1 + beta))) / (kPi * t * (1 - q * q));
}

using Design64 = std::function<void(double*, int)>;

// Runs a design into a buffer with guard cells on both sides and checks that
// only the len cells in between were written.
std::vector<double> Guarded(int len, const Design64& design) {
  // Exact comparison with this value works because an untouched cell still holds the very same
  // double.
  constexpr double kGuard = -12345.678;
  const int pad = 64;
  std::vector<double> buf(static_cast<std::size_t>(len + 2 * pad), kGuard);
  design(buf.data() + pad, len);
  // Uses EXPECT and not ASSERT, since a fatal gtest assertion can only be used in a function
  // returning void. The pad of 64 cells limits how far outside the taps a stray write is noticed.
  for (int i = 0; i < pad; ++i) {
    EXPECT_EQ(buf[static_cast<std::size_t>(i)], kGuard) << "written before tap 0";
    EXPECT_EQ(buf[static_cast<std::size_t>(len + pad + i)], kGuard) << "written after tap len-1, len " << len;
  }
  return std::vector<double>(buf.begin() + pad, buf.begin() + pad + len);
}

// One row per design, with every signature brought to (taps, len, parameter, sps). unitSum admits
// a row to the sum and symmetry test. Pass-through is kept out although its single 1 sums to one:
// the impulse sits at len / 2, which is off centre for even lengths.
struct NamedDesign {
  const char* name;
  std::function<void(double*, int, double, int)> f64;
  std::function<void(float*, int, double, int)> f32;
  bool unitSum;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The lambdas drop the arguments that the half-sine and pass-through designs do not
// take, which lets the loops call each row in the same way.
const std::vector<NamedDesign>& Designs() {
  static const std::vector<NamedDesign> d = {
      {"RC", DSP::GetRaisedCosineFilter_64f, DSP::GetRaisedCosineFilter_32f, true},
      {"RRC", DSP::GetRRCFilter_64f, DSP::GetRRCFilter_32f, true},
      {"Gaussian", DSP::GetGaussianFilter_64f, DSP::GetGaussianFilter_32f, true},
      {"Rectangular", DSP::GetRectangularFilter_64f, DSP::GetRectangularFilter_32f, true},
      {"HalfSine", [](double* t, int n, double, int sps) { DSP::GetHalfSineFilter_64f(t, n, sps); },
       [](float* t, int n, double, int sps) { DSP::GetHalfSineFilter_32f(t, n, sps); }, false},
      {"PassThrough", [](double* t, int n, double, int) { DSP::GetPassThroughFilter_64f(t, n); },
       [](float* t, int n, double, int) { DSP::GetPassThroughFilter_32f(t, n); }, false},
  };
  return d;
}

// The parameter each design takes after len: roll-off, BT or cutoff.
double ParamFor(const NamedDesign& d, int sps) {
  // Copied into a std::string so that == compares characters; on the raw pointers it would compare
  // addresses.
  const std::string name = d.name;
  // The cutoff follows the oversampling, for example 0.25 at sps 4. At sps 1 and 2 it is 1.0 and
  // 0.5, which the bare-box test below expects to switch the low-pass off.
  if (name == "Rectangular") return 1.0 / sps;
  if (name == "Gaussian") return 0.5;
  return 0.35;
}

// Sweeps lengths of symbols * sps + 1, from 2 taps (1 symbol at sps 1) to 129 (8 at sps 16),
// including rates that are not powers of two.
TEST(PulseShaping, UnitSumDesignsSumToOneAndAreFiniteForEverySps) {
  for (const NamedDesign& d : Designs()) {
    if (!d.unitSum) continue;
    for (int sps : {1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 16}) {
      for (int symbols : {1, 4, 8}) {
        const int len = symbols * sps + 1;
        // The raised cosine demands an odd length, and an odd sps can give an even one: 1 symbol
        // at sps 3 is 4 taps.
        if (std::string(d.name) == "RC" && len % 2 == 0) continue;
        const std::vector<double> taps = Guarded(len, [&](double* t, int n) { d.f64(t, n, ParamFor(d, sps), sps); });
        double sum = 0;
        for (double x : taps) {
          // Stops at the first bad tap and names it; summed up, a NaN would only show as a wrong
          // total.
          ASSERT_TRUE(std::isfinite(x)) << d.name << " sps " << sps << " len " << len;
          sum += x;
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << d.name << " sps " << sps << " len " << len;
        // Symmetric about the middle tap; not the bare box (sps <= 2 passes
        // everything), whose length and the tap count can differ in parity.
        const bool bareEvenBox = std::string(d.name) == "Rectangular" && sps <= 2;
        // With the flag set the loop body never runs. A two-tap box in 9 taps is {0, 0, 0, 0.5,
        // 0.5, 0, 0, 0, 0}: tap 3 is 0.5 while its mirror, tap 5, is 0.
        for (int k = 0; k < len && !bareEvenBox; ++k) {
          ASSERT_NEAR(taps[static_cast<std::size_t>(k)], taps[static_cast<std::size_t>(len - 1 - k)], 1e-12)
              << d.name << " sps " << sps << " tap " << k;
        }
      }
    }
  }
}

// Asks for exact equality, so the float variant has to equal the double result rounded once;
// arithmetic carried out in float would differ in the last bits. The length 6 * sps + 1 is odd for
// any sps, so the raised cosine needs no exception here.
TEST(PulseShaping, FloatVariantsAreTheDoubleDesignRounded) {
  for (const NamedDesign& d : Designs()) {
    for (int sps : {2, 3, 4, 7}) {
      const int len = 6 * sps + 1;
      std::vector<double> t64(static_cast<std::size_t>(len));
      std::vector<float> t32(static_cast<std::size_t>(len));
      d.f64(t64.data(), len, ParamFor(d, sps), sps);
      d.f32(t32.data(), len, ParamFor(d, sps), sps);
      for (int k = 0; k < len; ++k) {
        ASSERT_EQ(t32[static_cast<std::size_t>(k)], static_cast<float>(t64[static_cast<std::size_t>(k)]))
            << d.name << " sps " << sps << " tap " << k;
      }
    }
  }
}

// Crosses each length with each rate, which includes filters far shorter than one symbol, such as
// 1 tap at sps 8. Values are only required to be finite; their shape is checked elsewhere.
TEST(PulseShaping, NoDesignWritesOutsideItsTaps) {
  // Lengths the filter editor can produce: even, shorter than a symbol, 1.
  for (const NamedDesign& d : Designs()) {
    for (int sps : {1, 2, 3, 8}) {
      for (int len : {1, 2, 3, 4, 7, 8, 16, 25}) {
        if (std::string(d.name) == "RC" && len % 2 == 0) continue;
        const std::vector<double> taps = Guarded(len, [&](double* t, int n) { d.f64(t, n, ParamFor(d, sps), sps); });
        for (double x : taps) ASSERT_TRUE(std::isfinite(x)) << d.name << " sps " << sps << " len " << len;
        // The float variant through a guarded float buffer.
        std::vector<float> buf(static_cast<std::size_t>(len + 32), -7.0f);
        // The taps start 16 cells in, leaving 16 guard cells on each side. -7 is exact in float,
        // so the guards can be compared with ==.
        d.f32(buf.data() + 16, len, ParamFor(d, sps), sps);
        for (int i = 0; i < 16; ++i) {
          ASSERT_EQ(buf[static_cast<std::size_t>(i)], -7.0f) << d.name;
          ASSERT_EQ(buf[static_cast<std::size_t>(len + 16 + i)], -7.0f) << d.name << " len " << len;
        }
      }
    }
  }
}

// A single variable serves as the buffer, so even one tap written at index 0 changes the sentinel.
TEST(PulseShaping, ZeroOrNegativeLengthWritesNothing) {
  for (const NamedDesign& d : Designs()) {
    if (std::string(d.name) == "RC") continue;  // asserts on even lengths
    for (int len : {0, -1, -8}) {
      double sentinel = 3.5;
      d.f64(&sentinel, len, 0.3, 4);
      EXPECT_EQ(sentinel, 3.5) << d.name;
      float fs = 3.5f;
      d.f32(&fs, len, 0.3, 4);
      EXPECT_EQ(fs, 3.5f) << d.name;
    }
  }
}

// symbols counts one side only. A row gives 2 * symbols * sps + 1 taps, so {0.5, 2, 8} has 33 with
// the centre at 16, and the length is odd for any row.
struct RcCase {
  double beta;
  int sps;
  int symbols;
};

// Roll-offs and rates where |t| = 1 / (2 beta) falls on a tap, with sps that
// are not powers of two among them.
const RcCase kRcCases[] = {{0.5, 2, 8}, {0.5, 3, 8}, {0.25, 6, 8}, {0.35, 7, 8}, {0.1, 13, 12},
                           {0.5, 12, 6}, {0.2, 5, 8}, {1.0, 3, 4}, {0.0, 4, 6}, {0.22, 8, 10}};

// Two independent checks: the whole shape against the closed form, then the property that makes
// the pulse useful, zeros at the other symbol instants. With beta 0.35 and sps 7 the singular time
// 1 / 0.7 lands on offset 10, so the limit value is checked there too.
TEST(RaisedCosine, ZeroAtNonZeroSymbolMultiplesAndMatchesClosedForm) {
  for (const RcCase& c : kRcCases) {
    const int len = 2 * c.symbols * c.sps + 1;
    const int mid = len / 2;
    std::vector<double> taps(static_cast<std::size_t>(len));
    DSP::GetRaisedCosineFilter_64f(taps.data(), len, c.beta, c.sps);
    std::vector<double> expected(static_cast<std::size_t>(len));
    for (int k = 0; k < len; ++k) {
      expected[static_cast<std::size_t>(k)] = RaisedCosine(static_cast<double>(k - mid) / c.sps, c.beta);
    }
    // The closed form peaks at 1 and has no particular sum. Scaling it over the same truncated
    // span makes it comparable with unit-sum taps.
    expected = Normalised(expected);
    for (int k = 0; k < len; ++k) {
      ASSERT_NEAR(taps[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)], 1e-9)
          << "beta " << c.beta << " sps " << c.sps << " tap " << k;
    }
    // Dividing by the centre tap makes the zero tolerance relative to the peak, whatever sps is.
    const double centre = taps[static_cast<std::size_t>(mid)];
    // The length is 2 * mid + 1, so mid + j staying in range also keeps mid - j at or above 0.
    for (int j = c.sps; mid + j < len; j += c.sps) {
      EXPECT_NEAR(taps[static_cast<std::size_t>(mid + j)] / centre, 0.0, 1e-12) << "beta " << c.beta << " sps " << c.sps;
      EXPECT_NEAR(taps[static_cast<std::size_t>(mid - j)] / centre, 0.0, 1e-12) << "beta " << c.beta << " sps " << c.sps;
    }
    for (double x : taps) EXPECT_LE(x, centre);
  }
}

// At sps 2 the nine taps cover t = -2 to 2 in half-symbol steps. The centre is left out of the
// strict comparison because it cannot be less than itself.
TEST(RaisedCosine, NineTapsAtHalfRollOffAreFiniteSymmetricAndPeaked) {
  double taps[9];
  DSP::GetRaisedCosineFilter_64f(taps, 9, 0.5, 2);
  for (int k = 0; k < 9; ++k) {
    EXPECT_TRUE(std::isfinite(taps[k]));
    EXPECT_NEAR(taps[k], taps[8 - k], 1e-6);
    if (k != 4) {
      EXPECT_LT(taps[k], taps[4]);
    }
  }
  // Offsets +-2 are the singular points: (pi / 4) sinc(1) = 0 here.
  EXPECT_NEAR(taps[2], 0.0, 1e-12);
  EXPECT_NEAR(taps[6], 0.0, 1e-12);
}

// A NaN among the taps would fail the vector comparison, since NaN is not equal to itself. For the
// root raised cosine with an infinite roll-off only finite taps are required, not a given shape.
TEST(RaisedCosine, RollOffThatIsNotANumberActsAsZero) {
  std::vector<double> nanTaps(25), zeroTaps(25);
  DSP::GetRaisedCosineFilter_64f(nanTaps.data(), 25, std::numeric_limits<double>::quiet_NaN(), 4);
  DSP::GetRaisedCosineFilter_64f(zeroTaps.data(), 25, 0.0, 4);
  EXPECT_EQ(nanTaps, zeroTaps);
  std::vector<double> rrc(25);
  DSP::GetRRCFilter_64f(rrc.data(), 25, std::numeric_limits<double>::infinity(), 4);
  for (double x : rrc) EXPECT_TRUE(std::isfinite(x));
}

using RaisedCosineDeathTest = ::testing::Test;

// The pattern is matched against what the dying process prints to stderr, so it is tied to the
// wording of the asserted condition; changing that condition means changing the pattern as well.
TEST_F(RaisedCosineDeathTest, EvenLengthAsserts) {
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_DEATH(
      {
        double t[8];
        DSP::GetRaisedCosineFilter_64f(t, 8, 0.3, 2);
      },
      "len & 0x1");
  // Length 0 counts as even and must die too, which is why the zero-length test leaves this design
  // out.
  EXPECT_DEATH(
      {
        float t[1];
        DSP::GetRaisedCosineFilter_32f(t, 0, 0.3, 2);
      },
      "len & 0x1");
}

// Spans 8 symbols on each side. Three rows put the singular time 1 / (4 beta) on a tap: offset 4
// for {0.25, 4}, 5 for {0.35, 7} and 12 for {0.125, 6}.
TEST(RootRaisedCosine, MatchesTextbookFormAndSpecialValue) {
  const struct {
    double beta;
    int sps;
  } cases[] = {{0.25, 4}, {0.35, 7}, {0.5, 3}, {0.22, 8}, {0.0, 4}, {1.0, 6}, {0.125, 6}};
  for (const auto& c : cases) {
    const int len = 16 * c.sps + 1;
    const int mid = len / 2;
    std::vector<double> taps(static_cast<std::size_t>(len));
    DSP::GetRRCFilter_64f(taps.data(), len, c.beta, c.sps);
    std::vector<double> expected(static_cast<std::size_t>(len));
    for (int k = 0; k < len; ++k) {
      const double t = static_cast<double>(k - mid) / c.sps;
      // At |t| = 1 / (4 beta) take the two-sided numerical limit of the
      // textbook form: an independent check of the closed special value.
      if (c.beta > 0 && std::fabs(std::fabs(t) - 1.0 / (4.0 * c.beta)) < 1e-9) {
        // Averaging both sides cancels the slope, leaving an error of the order of the step
        // squared, about 1e-12. The step is still wide enough to keep rounding in the near 0 / 0
        // quotient under the 1e-9 tolerance.
        expected[static_cast<std::size_t>(k)] =
            0.5 * (RootRaisedCosine(t + 1e-6, c.beta) + RootRaisedCosine(t - 1e-6, c.beta));
      } else {
        expected[static_cast<std::size_t>(k)] = RootRaisedCosine(t, c.beta);
      }
    }
    expected = Normalised(expected);
    for (int k = 0; k < len; ++k) {
      ASSERT_NEAR(taps[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)], 1e-9)
          << "beta " << c.beta << " sps " << c.sps << " tap " << k;
    }
  }
}

TEST(RootRaisedCosine, ThirtyThreeTapsMeetTheSingularTime) {
  double taps[33];
  DSP::GetRRCFilter_64f(taps, 33, 0.25, 4);
  for (int k = 0; k < 33; ++k) {
    EXPECT_TRUE(std::isfinite(taps[k]));
    EXPECT_NEAR(taps[k], taps[32 - k], 1e-15);
  }
  // Offsets +-4 are t = 1 / (4 beta): beta / sqrt 2 ((1 + 2/pi) sin(pi/(4 beta)) + (1 - 2/pi) cos(pi/(4 beta))),
  // relative to the centre 4 beta / pi + 1 - beta.
  const double special = 0.25 / std::sqrt(2.0) * ((1 + 2 / kPi) * std::sin(kPi) + (1 - 2 / kPi) * std::cos(kPi));
  const double centre = 1.0 / kPi + 0.75;
  // Ratios to the centre tap cancel the unit-sum scale. Here sin(pi) is 0 and cos(pi) is -1, so
  // special is about -0.0642, centre about 1.0683 and the ratio about -0.0601.
  EXPECT_NEAR(taps[12] / taps[16], special / centre, 1e-12);
  EXPECT_NEAR(taps[20] / taps[16], special / centre, 1e-12);
}

// Convolves the filter with itself, as a transmitter and a matched receiver would, and expects a
// raised cosine. The rows include sps 3 and 7, where symbol instants do not fall on powers of two.
TEST(RootRaisedCosine, MatchedPairHasNoIntersymbolInterference) {
  const struct {
    double beta;
    int sps;
  } cases[] = {{0.25, 4}, {0.35, 6}, {0.35, 7}, {0.5, 8}, {0.5, 3}};
  for (const auto& c : cases) {
    const int len = 24 * c.sps + 1;
    std::vector<double> rrc(static_cast<std::size_t>(len));
    DSP::GetRRCFilter_64f(rrc.data(), len, c.beta, c.sps);
    const std::vector<double> pair = Convolve(rrc, rrc);
    // Two filters of len taps convolve to 2 * len - 1 values, whose centre is index len - 1. At
    // sps 4 that is 97 taps, 193 values and centre 96.
    const int mid = len - 1;
    const double peak = pair[static_cast<std::size_t>(mid)];
    // Within the span where truncation matters little, the pair is a raised
    // cosine: zero at every other symbol instant.
    for (int j = 1; j <= 8; ++j) {
      // The tolerance is much wider than in the single-filter tests because each pulse is cut off
      // 12 symbols from its centre, which leaves a little real interference.
      EXPECT_NEAR(pair[static_cast<std::size_t>(mid + j * c.sps)] / peak, 0.0, 2e-3)
          << "beta " << c.beta << " sps " << c.sps << " symbol " << j;
      EXPECT_NEAR(pair[static_cast<std::size_t>(mid - j * c.sps)] / peak, 0.0, 2e-3);
    }
    // And it follows the raised-cosine shape between the instants.
    for (int k = -4 * c.sps; k <= 4 * c.sps; ++k) {
      // RaisedCosine is 1 at t = 0, so it compares directly with the pair divided by its peak.
      const double rc = RaisedCosine(static_cast<double>(k) / c.sps, c.beta);
      EXPECT_NEAR(pair[static_cast<std::size_t>(mid + k)] / peak, rc, 5e-3) << "beta " << c.beta << " offset " << k;
    }
  }
}

// With an even length the centre lies between two taps. For 16 taps it is 7.5, so taps 7 and 8 sit
// at t = -0.25 and 0.25 when sps is 2. Offsets are always half-integers, so neither t = 0 nor the
// singular |t| = 1, a whole offset of sps, is sampled and the textbook form needs no special case.
TEST(RootRaisedCosine, EvenLengthIsTheHalfSampleShiftedPulse) {
  for (int sps : {2, 4, 5}) {
    const int len = 8 * sps;
    const std::vector<double> taps = Guarded(len, [&](double* t, int n) { DSP::GetRRCFilter_64f(t, n, 0.25, sps); });
    std::vector<double> expected(static_cast<std::size_t>(len));
    for (int k = 0; k < len; ++k) expected[static_cast<std::size_t>(k)] = RootRaisedCosine((k - (len - 1) / 2.0) / sps, 0.25);
    expected = Normalised(expected);
    for (int k = 0; k < len; ++k) {
      ASSERT_NEAR(taps[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)], 1e-9) << "sps " << sps << " tap " << k;
      ASSERT_NEAR(taps[static_cast<std::size_t>(k)], taps[static_cast<std::size_t>(len - 1 - k)], 1e-14);
    }
  }
}

// The Gaussian of the design from its closed form, then the one-symbol box.
std::vector<double> GaussianReference(int len, double bt, int sps) {
  // Length of the Gaussian stage, chosen so that convolving it with a box of sps taps gives len
  // again: 33 taps at sps 8 leave 26. Needs len >= sps.
  const int m = len - sps + 1;
  const double a = std::sqrt(std::log(2.0) / 2.0) * sps / bt;
  std::vector<double> g(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) {
    // The centre is a half-integer when m is even, 12.5 for m = 26, which keeps the pulse
    // symmetric.
    const double u = kPi * (j - (m - 1) / 2.0) / a;
    g[static_cast<std::size_t>(j)] = std::sqrt(kPi) / a * std::exp(-u * u);
  }
  // The box has height 1 and not 1 / sps, as Normalised removes any constant factor.
  return Normalised(Convolve(g, std::vector<double>(static_cast<std::size_t>(sps), 1.0)));
}

TEST(Gaussian, MatchesClosedForm) {
  const struct {
    int len;
    double bt;
    int sps;
  } cases[] = {{33, 0.5, 8}, {17, 0.3, 4}, {25, 0.5, 3}, {41, 0.35, 10}, {9, 1.0, 2}};
  for (const auto& c : cases) {
    std::vector<double> taps(static_cast<std::size_t>(c.len));
    DSP::GetGaussianFilter_64f(taps.data(), c.len, c.bt, c.sps);
    const std::vector<double> expected = GaussianReference(c.len, c.bt, c.sps);
    for (int k = 0; k < c.len; ++k) {
      ASSERT_NEAR(taps[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)], 1e-13) << "len " << c.len << " tap " << k;
    }
  }
}

// Measures the bandwidth from the frequency response instead of comparing taps, so it does not
// depend on GaussianReference.
TEST(Gaussian, HalfPowerAtTheBandwidthTimeProduct) {
  // With the box's own response divided out, the Gaussian stage is 3 dB down
  // at f = BT / sps cycles per sample.
  const int sps = 8;
  const double bt = 0.5;
  const int len = 8 * sps + 1;
  std::vector<double> taps(static_cast<std::size_t>(len));
  DSP::GetGaussianFilter_64f(taps.data(), len, bt, sps);
  auto response = [&](double f) {
    std::complex<double> acc = 0;
    // One term of a Fourier sum at frequency f. Counting k from 0 and not from the centre only
    // adds a phase, which the abs removes.
    for (int k = 0; k < len; ++k) acc += taps[static_cast<std::size_t>(k)] * std::polar(1.0, -2 * kPi * f * k);
    return std::abs(acc);
  };
  const double f = bt / sps;
  // Magnitude of an sps-tap box at f. Here f = 0.5 / 8 = 0.0625, so it is sin(pi / 2) / (8 sin(pi
  // / 16)), about 0.641.
  const double box = std::sin(kPi * f * sps) / (sps * std::sin(kPi * f));
  EXPECT_NEAR(response(f) / response(0.0) / box, 1.0 / std::sqrt(2.0), 1e-6);
}

// With len equal to sps the Gaussian stage has one tap, so only the box remains, for example four
// taps of 0.25.
TEST(Gaussian, ShortLengthsGiveTheBox) {
  for (int sps : {1, 4, 7}) {
    std::vector<double> taps(static_cast<std::size_t>(sps));
    DSP::GetGaussianFilter_64f(taps.data(), sps, 0.5, sps);
    for (double x : taps) EXPECT_NEAR(x, 1.0 / sps, 1e-15) << sps;
  }
  // Fewer taps than a symbol: the box cut to the taps there are.
  const std::vector<double> cut = Guarded(3, [](double* t, int n) { DSP::GetGaussianFilter_64f(t, n, 0.5, 8); });
  // The cut box is scaled to sum to one again: 3 taps at sps 8 are 1 / 3 each, not 1 / 8.
  for (double x : cut) EXPECT_NEAR(x, 1.0 / 3.0, 1e-15);
}

// These values give no usable Gaussian width, and the box alone is expected. Two taps cannot be
// centred in nine, so they sit at 3 and 4, one half tap left of the middle.
TEST(Gaussian, UnusableBandwidthGivesTheCentredBox) {
  for (double bt : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    std::vector<double> taps(9);
    DSP::GetGaussianFilter_64f(taps.data(), 9, bt, 2);
    const std::vector<double> expected = {0, 0, 0, 0.5, 0.5, 0, 0, 0, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(taps[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)]) << bt;
  }
}

// Hamming-windowed sinc with unit DC gain, from its closed form.
std::vector<double> HammingLowpass(int m, double fc) {
  std::vector<double> h(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) {
    // A single tap would make the angle 0 / 0, so its weight is set to 1. Otherwise the window
    // runs from 0.08 at the ends towards 1 in the middle.
    const double w = m == 1 ? 1.0 : 0.54 - 0.46 * std::cos(2 * kPi * k / (m - 1));
    h[static_cast<std::size_t>(k)] = 2 * fc * Sinc(2 * fc * (k - (m - 1) / 2.0)) * w;
  }
  return Normalised(h);
}

// The reference rounds the cutoff to float before use. At sps 3 that moves 1 / 3 by about 1e-8,
// enough to matter next to the 1e-9 tolerance; 1 / 4 and 1 / 8 are exact.
TEST(Rectangular, BoxSmoothedByHammingLowpass) {
  for (int sps : {3, 4, 8}) {
    const int len = 4 * sps + 1;
    std::vector<double> taps(static_cast<std::size_t>(len));
    DSP::GetRectangularFilter_64f(taps.data(), len, 1.0 / sps, sps);
    const int m = len - sps + 1;
    const std::vector<double> expected =
        Normalised(Convolve(HammingLowpass(m, static_cast<float>(1.0 / sps)), std::vector<double>(static_cast<std::size_t>(sps), 1.0)));
    for (int k = 0; k < len; ++k) {
      ASSERT_NEAR(taps[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)], 1e-9) << "sps " << sps << " tap " << k;
    }
  }
}

// From a cutoff of 0.5 cycles per sample upwards a low-pass has nothing left to remove, so the box
// must come out bit for bit.
TEST(Rectangular, CutoffOfOneHalfGivesTheBareBox) {
  // Oversampling 2: the callers' cutoff 1 / sps is 0.5.
  const std::vector<double> taps = Guarded(9, [](double* t, int n) { DSP::GetRectangularFilter_64f(t, n, 0.5, 2); });
  const std::vector<double> expected = {0, 0, 0, 0.5, 0.5, 0, 0, 0, 0};
  EXPECT_EQ(taps, expected);
  // Oversampling 1: a single centred 1.
  const std::vector<double> one = Guarded(5, [](double* t, int n) { DSP::GetRectangularFilter_64f(t, n, 1.0, 1); });
  EXPECT_EQ(one, (std::vector<double>{0, 0, 1, 0, 0}));
  // A cutoff that is not a positive number is not a low-pass either.
  for (double fc : {0.0, -0.1, std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<double> t(9);
    DSP::GetRectangularFilter_64f(t.data(), 9, fc, 2);
    EXPECT_EQ(t, expected) << fc;
  }
  float f32[9];
  DSP::GetRectangularFilter_32f(f32, 9, 0.5, 2);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(f32[k], static_cast<float>(expected[static_cast<std::size_t>(k)]));
}

// Four taps at sps 8 hold only part of the box, and each becomes 1 / 4 so that they still sum to
// one.
TEST(Rectangular, ShortLengthsGiveTheBox) {
  const std::vector<double> taps = Guarded(4, [](double* t, int n) { DSP::GetRectangularFilter_64f(t, n, 0.125, 8); });
  for (double x : taps) EXPECT_NEAR(x, 0.25, 1e-15);
}

// At sps 4 the taps are sin(pi k / 4) for k = 0 to 3, then zeros. A shorter length just cuts the
// pulse, with no rescaling: two taps stay 0 and 0.7071.
TEST(HalfSine, ExampleAndShortLength) {
  const std::vector<double> taps = Guarded(6, [](double* t, int n) { DSP::GetHalfSineFilter_64f(t, n, 4); });
  const double e[6] = {0, std::sqrt(0.5), 1, std::sqrt(0.5), 0, 0};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(taps[static_cast<std::size_t>(k)], e[k], 1e-15) << k;
  const std::vector<double> shortTaps = Guarded(2, [](double* t, int n) { DSP::GetHalfSineFilter_64f(t, n, 4); });
  EXPECT_NEAR(shortTaps[0], 0.0, 1e-15);
  EXPECT_NEAR(shortTaps[1], std::sqrt(0.5), 1e-15);
}

// The position is len / 2 in integer division: 2 for lengths 5 and 4, and 0 for length 1.
TEST(PassThrough, ImpulseAtHalfLength) {
  EXPECT_EQ(Guarded(5, [](double* t, int n) { DSP::GetPassThroughFilter_64f(t, n); }), (std::vector<double>{0, 0, 1, 0, 0}));
  EXPECT_EQ(Guarded(4, [](double* t, int n) { DSP::GetPassThroughFilter_64f(t, n); }), (std::vector<double>{0, 0, 1, 0}));
  EXPECT_EQ(Guarded(1, [](double* t, int n) { DSP::GetPassThroughFilter_64f(t, n); }), (std::vector<double>{1}));
}

TEST(NormalizeFilter, UnitSumAndDegenerateSums) {
  double d[3] = {1, 2, 5};
  DSP::NormalizeFilter_64f(d, 3);
  EXPECT_DOUBLE_EQ(d[0], 0.125);
  EXPECT_DOUBLE_EQ(d[2], 0.625);
  float f[4] = {1, 1, 1, 1};
  DSP::NormalizeFilter_32f(f, 4);
  for (float x : f) EXPECT_EQ(x, 0.25f);

  // A sum of zero cannot be scaled to one, so the values are expected back unchanged and not as
  // infinities or NaN.
  double zeroSum[2] = {1, -1};
  DSP::NormalizeFilter_64f(zeroSum, 2);
  EXPECT_EQ(zeroSum[0], 1.0);
  EXPECT_EQ(zeroSum[1], -1.0);
  float zeros[3] = {0, 0, 0};
  DSP::NormalizeFilter_32f(zeros, 3);
  for (float x : zeros) EXPECT_EQ(x, 0.0f);
  // A null pointer and a zero length must both return without touching memory; f keeps the 0.25
  // from the earlier call.
  DSP::NormalizeFilter_64f(nullptr, 3);
  DSP::NormalizeFilter_32f(f, 0);
  EXPECT_EQ(f[0], 0.25f);
}

// Compares whole tap vectors exactly against sps 1. Pass-through is skipped since it takes no sps,
// and length 9 is odd, so the raised cosine can take part.
TEST(PulseShaping, InvalidSamplesPerSymbolCountAsOne) {
  for (const NamedDesign& d : Designs()) {
    if (std::string(d.name) == "PassThrough") continue;
    std::vector<double> a(9), b(9);
    d.f64(a.data(), 9, 0.5, 0);
    d.f64(b.data(), 9, 0.5, 1);
    EXPECT_EQ(a, b) << d.name;
    d.f64(a.data(), 9, 0.5, -3);
    EXPECT_EQ(a, b) << d.name;
  }
}

}  // namespace
