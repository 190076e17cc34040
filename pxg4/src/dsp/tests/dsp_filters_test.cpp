/*
 * Tests the filters, low-pass designs, I/Q imbalance, transforms and random generators against
 * independent results. Filters and transforms run on seeded random data and are compared with
 * direct sums in long double, with tolerances that follow the size of the expected output. Small
 * hand-worked cases fix the delay, scaling and state rules that a broad comparison would not
 * explain. Sentinel values in output buffers show when a call must write nothing, and death tests
 * tie programming errors to the text of their assertions.
 */
#include "dsp/dsp_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using cld = std::complex<long double>;

std::vector<c32> RandomC32(int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<c32> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = c32(d(g), d(g));
  return v;
}

// ---- convolution and FIR ----------------------------------------------------

TEST(Convolve, ShortExampleAndDoublePrecision) {
  // Full convolution gives 2 + 3 - 1 = 4 outputs: 1, then 1 + 2, then 1 + 2, then 2, which the
  // output buffer must have room for.
  const float a[2] = {1, 2}, b[3] = {1, 1, 1};
  float y[4] = {};
  DSP::Convolve_32f(a, 2, b, 3, y);
  EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{1, 3, 3, 2}));
  const double ad[2] = {1, 2}, bd[3] = {1, 1, 1};
  double yd[4] = {};
  DSP::Convolve_64f(ad, 2, bd, 3, yd);
  EXPECT_EQ(std::vector<double>(yd, yd + 4), (std::vector<double>{1, 3, 3, 2}));
}

TEST(FIR, DelayLineCarriesBetweenCalls) {
  const float taps[2] = {0.5f, 0.5f};
  DSP::FIR_32f f;
  f.SetTaps(taps, 2);
  const float a[2] = {2, 4}, b[1] = {6};
  float ya[2], yb[1];
  f.Filter(a, ya, 2);
  f.Filter(b, yb, 1);
  EXPECT_FLOAT_EQ(ya[0], 1);
  EXPECT_FLOAT_EQ(ya[1], 3);
  // 0.5 * 6 + 0.5 * 4 = 5 needs the 4 from the previous call; a filter that started afresh would
  // give 3.
  EXPECT_FLOAT_EQ(yb[0], 5);

  DSP::FIR_32fc fc;
  fc.SetTaps(taps, 2);
  // Q is the negative of I, so a filter that mixes the two parts or drops a sign cannot pass.
  const c32 x[3] = {c32(2, -2), c32(4, -4), c32(6, -6)};
  c32 y[3];
  fc.Filter(x, y, 2);
  fc.Filter(x + 2, y + 2, 1);
  EXPECT_EQ(y[0], c32(1, -1));
  EXPECT_EQ(y[1], c32(3, -3));
  EXPECT_EQ(y[2], c32(5, -5));
}

TEST(FIR, SetTapsClearsHistory) {
  const c32 taps[2] = {c32(0.5f, 0), c32(0.5f, 0)};
  DSP::FIR_32fc f;
  f.SetTaps(taps, 2);
  const c32 x[1] = {c32(8, 0)};
  c32 y[1];
  f.Filter(x, y, 1);
  // Setting the same taps again must still clear the delay line: the answer is 0.5 * 8 = 4, where
  // the leftover 8 would raise it to 8.
  f.SetTaps(taps, 2);
  f.Filter(x, y, 1);
  EXPECT_EQ(y[0], c32(4, 0));
}

using FIRDeathTest = ::testing::Test;

// Each statement runs in a child process and its error output is matched against the pattern. The
// patterns quote the asserted expressions, so rewording an assertion in the library means changing
// them here too.
TEST(FIRDeathTest, ProgrammingErrorsEndInTheirAssertions) {
  const float t[1] = {1};
  EXPECT_DEATH({ DSP::FIR_32f f; f.SetTaps(t, 0); }, "tapsLen > 0");
  // The cast selects the complex-taps overload; a bare nullptr would not say which of the two
  // SetTaps forms is meant.
  EXPECT_DEATH({ DSP::FIR_32fc f; f.SetTaps(static_cast<const c32*>(nullptr), 3); }, "taps");
  // Filtering before SetTaps is an error and not a pass-through, for the complex filter here and
  // the real one below.
  EXPECT_DEATH(
      {
        DSP::FIR_32fc f;
        c32 x[1];
        f.Filter(x, x, 1);
      },
      "specMem.ptr\\(\\)");
  EXPECT_DEATH(
      {
        DSP::FIR_32f f;
        float x[1];
        f.Filter(x, x, 1);
      },
      "specMem.ptr\\(\\)");
}

// ---- cyclic filtering -------------------------------------------------------

// z[n] = sum_k h[k] x[(n + T/2 - k) mod N], in long double.
std::vector<cld> CircularReference(const std::vector<c32>& h, const std::vector<c32>& x) {
  // b is the group delay in samples, removed by reading ahead, so a symmetric filter of odd length
  // leaves the signal in place.
  const long N = static_cast<long>(x.size()), T = static_cast<long>(h.size()), b = T / 2;
  std::vector<cld> z(x.size());
  for (long n = 0; n < N; ++n) {
    cld a = 0;
    for (long k = 0; k < T; ++k) {
      // The remainder of a negative number is negative in C++, hence the second step: with N = 4,
      // T = 3, n = 0, k = 2 the index -1 becomes 3. It also covers filters longer than the block.
      const long idx = (((n + b - k) % N) + N) % N;
      a += cld(h[static_cast<std::size_t>(k)].real(), h[static_cast<std::size_t>(k)].imag()) *
           cld(x[static_cast<std::size_t>(idx)].real(), x[static_cast<std::size_t>(idx)].imag());
    }
    z[static_cast<std::size_t>(n)] = a;
  }
  return z;
}

// y[n] = sum_k h[k] x[n - k] from a zero history, in long double.
std::vector<cld> LinearReference(const std::vector<c32>& h, const std::vector<c32>& x) {
  std::vector<cld> y(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    cld a = 0;
    // Stopping at k = n leaves out samples before the start, which is what a zero history
    // contributes.
    for (std::size_t k = 0; k < h.size() && k <= n; ++k)
      a += cld(h[k].real(), h[k].imag()) * cld(x[n - k].real(), x[n - k].imag());
    y[n] = a;
  }
  return y;
}

// One row of the filter table. realData selects the all-real filter class, and the table never
// combines it with complexTaps.
struct CyclicCase {
  int taps;
  int n;
  bool complexTaps;
  bool realData;
  bool inPlace;
};

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique, so every field that varies has to appear in the name.
std::string CaseName(const ::testing::TestParamInfo<CyclicCase>& i) {
  const auto& c = i.param;
  return std::to_string(c.taps) + "taps_" + std::to_string(c.n) + "n_" +
         (c.realData ? "realdata" : c.complexTaps ? "cplxtaps" : "realtaps") + (c.inPlace ? "_inplace" : "_copy");
}

std::vector<CyclicCase> CyclicCases() {
  std::vector<CyclicCase> v;
  for (int taps : {1, 2, 3, 4, 5, 8, 13, 33, 65, 129}) {
    // Block lengths sit just below, at and just above the filter length, where wrapping and
    // history handling change, along with very short and long blocks.
    std::vector<int> ns = {1, 2, 3, 5, taps - 1, taps, taps + 1, 2 * taps + 3, 1000, 5000};
    // unique removes only adjacent repeats, so the sort must come first. With 2 taps the values 1,
    // 2 and 3 each occur twice, and keeping them would give two tests the same name.
    std::sort(ns.begin(), ns.end());
    ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
    for (int n : ns) {
      // One tap makes taps - 1 zero; empty blocks have their own test.
      if (n < 1) continue;
      // Kind 0 is real-valued taps on complex data, 1 is complex taps on complex data and 2 is
      // real taps on real data.
      for (int kind = 0; kind < 3; ++kind)
        for (bool inPlace : {false, true}) v.push_back({taps, n, kind == 1, kind == 2, inPlace});
    }
  }
  return v;
}

class FirAndCyclicTable : public ::testing::TestWithParam<CyclicCase> {};

TEST_P(FirAndCyclicTable, CyclicMatchesCircularLongDoubleSumWhateverTheFilterHeld) {
  const auto c = GetParam();
  // The seeds depend only on the lengths, so the copy and in-place variants of a case work on the
  // same numbers.
  auto h = RandomC32(c.taps, 31u + static_cast<unsigned>(c.taps));
  auto x = RandomC32(c.n, 17u + static_cast<unsigned>(c.n));
  if (!c.complexTaps)
    for (auto& t : h) t = c32(t.real(), 0);
  if (c.realData)
    for (auto& t : x) t = c32(t.real(), 0);
  const auto ref = CircularReference(h, x);
  double tol = 1e-7;
  // Single-precision error grows with the sum of the tap magnitudes, which also bounds the output
  // for inputs of limited size, so the tolerance follows that sum.
  for (auto t : h) tol += 4e-6 * std::abs(t);

  std::vector<c32> z(x.size());
  // A filter that has already run leaves history that must not leak in.
  const auto junk = RandomC32(50, 99);
  // The real filter takes plain floats, so the real parts are unpacked first; the result is put
  // back with zero Q and both branches share the final comparison.
  if (c.realData) {
    std::vector<float> hr(h.size()), xr(x.size()), zr(x.size()), jr(junk.size());
    for (std::size_t i = 0; i < h.size(); ++i) hr[i] = h[i].real();
    for (std::size_t i = 0; i < x.size(); ++i) xr[i] = x[i].real();
    for (std::size_t i = 0; i < junk.size(); ++i) jr[i] = junk[i].real();
    DSP::FIR_32f f;
    f.SetTaps(hr.data(), c.taps);
    // Leaves foreign samples in the delay line; the cyclic result must depend on the block alone.
    f.Filter(jr.data(), jr.data(), 50);
    const std::vector<float> before = xr;
    if (c.inPlace) {
      zr = xr;
      CyclicFilter_I(f, zr.data(), c.n);
    } else {
      CyclicFilter(f, xr.data(), zr.data(), c.n);
      // The form with separate buffers must leave its input as it was.
      EXPECT_EQ(xr, before);
    }
    for (std::size_t i = 0; i < x.size(); ++i) z[i] = c32(zr[i], 0);
  } else {
    DSP::FIR_32fc f;
    f.SetTaps(h.data(), c.taps);
    auto j = junk;
    f.Filter(j.data(), j.data(), 50);
    const std::vector<c32> before = x;
    if (c.inPlace) {
      z = x;
      CyclicFilter_I(f, z.data(), c.n);
    } else {
      CyclicFilter(f, x.data(), z.data(), c.n);
      EXPECT_EQ(x, before);
    }
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_NEAR(z[i].real(), static_cast<double>(ref[i].real()), tol) << "sample " << i;
    ASSERT_NEAR(z[i].imag(), static_cast<double>(ref[i].imag()), tol) << "sample " << i;
  }
}

TEST_P(FirAndCyclicTable, FilterMatchesLinearLongDoubleSumInTwoBlocks) {
  const auto c = GetParam();
  auto h = RandomC32(c.taps, 31u + static_cast<unsigned>(c.taps));
  auto x = RandomC32(c.n, 17u + static_cast<unsigned>(c.n));
  if (!c.complexTaps)
    for (auto& t : h) t = c32(t.real(), 0);
  if (c.realData)
    for (auto& t : x) t = c32(t.real(), 0);
  const auto ref = LinearReference(h, x);
  double tol = 1e-7;
  for (auto t : h) tol += 4e-6 * std::abs(t);
  // Blocks of one or two samples give 0 here, so the first call also covers an empty block between
  // SetTaps and the real data.
  const int first = c.n / 3;
  std::vector<c32> y(x.size());
  if (c.realData) {
    std::vector<float> hr(h.size()), xr(x.size()), yr(x.size());
    for (std::size_t i = 0; i < h.size(); ++i) hr[i] = h[i].real();
    for (std::size_t i = 0; i < x.size(); ++i) xr[i] = x[i].real();
    DSP::FIR_32f f;
    f.SetTaps(hr.data(), c.taps);
    if (c.inPlace) {
      yr = xr;
      f.Filter(yr.data(), yr.data(), first);
      // By now the samples ahead of this block are overwritten with outputs, so the right answer
      // shows that the filter keeps its own copy of past inputs.
      f.Filter(yr.data() + first, yr.data() + first, c.n - first);
    } else {
      f.Filter(xr.data(), yr.data(), first);
      f.Filter(xr.data() + first, yr.data() + first, c.n - first);
    }
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = c32(yr[i], 0);
  } else {
    DSP::FIR_32fc f;
    f.SetTaps(h.data(), c.taps);
    if (c.inPlace) {
      y = x;
      f.Filter(y.data(), y.data(), first);
      f.Filter(y.data() + first, y.data() + first, c.n - first);
    } else {
      f.Filter(x.data(), y.data(), first);
      f.Filter(x.data() + first, y.data() + first, c.n - first);
    }
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_NEAR(y[i].real(), static_cast<double>(ref[i].real()), tol) << "sample " << i;
    ASSERT_NEAR(y[i].imag(), static_cast<double>(ref[i].imag()), tol) << "sample " << i;
  }
}

// Runs both table tests over every case, once for the cyclic filter and once for the plain one.
INSTANTIATE_TEST_SUITE_P(Table, FirAndCyclicTable, ::testing::ValuesIn(CyclicCases()), CaseName);

TEST(CyclicFilter, ShiftAndIdentityExamples) {
  struct Ex {
    std::vector<float> taps;
    std::vector<float> out;
  };
  const std::vector<float> in = {1, 2, 3, 4};
  // Three taps have a group delay of 1. A unit first tap therefore reads one sample ahead and
  // turns 1, 2, 3, 4 into 2, 3, 4, 1, while a unit middle tap cancels the delay.
  for (const Ex& e : {Ex{{1, 0, 0}, {2, 3, 4, 1}}, Ex{{0, 1, 0}, {1, 2, 3, 4}}}) {
    DSP::FIR_32f f;
    f.SetTaps(e.taps.data(), 3);
    std::vector<float> out(4);
    CyclicFilter(f, in.data(), out.data(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], e.out[i], 1e-6);
    DSP::FIR_32fc fc;
    fc.SetTaps(e.taps.data(), 3);
    std::vector<c32> buf = {c32(1, -1), c32(2, -2), c32(3, -3), c32(4, -4)};
    CyclicFilter_I(fc, buf.data(), 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(buf[i].real(), e.out[i], 1e-6);
      EXPECT_NEAR(buf[i].imag(), -e.out[i], 1e-6);
    }
  }
}

// The filter is longer than the block, so the history has to be the two-sample period repeated
// several times and not one copy padded with zeros.
TEST(CyclicFilter, TwoSamplesWithFiveTapsIsTheTwoSamplePeriod) {
  const float taps[5] = {1, 2, 3, 4, 5};
  DSP::FIR_32f f;
  f.SetTaps(taps, 5);
  const float x[2] = {1, 10};
  float z[2];
  CyclicFilter(f, x, z, 2);
  // b = 2: z[n] = sum_k h[k] x[(n + 2 - k) mod 2].
  EXPECT_FLOAT_EQ(z[0], 1 * 1 + 2 * 10 + 3 * 1 + 4 * 10 + 5 * 1);
  // The two sums are 69 for the first sample and 96 for the second.
  EXPECT_FLOAT_EQ(z[1], 1 * 10 + 2 * 1 + 3 * 10 + 4 * 1 + 5 * 10);
}

TEST(CyclicFilter, EmptyBlockReturnsWithoutOutput) {
  const float taps[5] = {1, 2, 3, 4, 5};
  DSP::FIR_32f f;
  f.SetTaps(taps, 5);
  DSP::FIR_32fc fc;
  fc.SetTaps(taps, 5);
  // The outputs start at 7, a value that no call here would compute by accident, so any write is
  // noticed.
  float x[1] = {3}, z[1] = {7};
  c32 xc[1] = {c32(3, 3)}, zc[1] = {c32(7, 7)};
  CyclicFilter(f, x, z, 0);
  CyclicFilter_I(f, z, 0);
  CyclicFilter(fc, xc, zc, 0);
  CyclicFilter_I(fc, zc, 0);
  // A negative length is treated like zero.
  CyclicFilter(fc, xc, zc, -4);
  EXPECT_EQ(z[0], 7.0f);
  EXPECT_EQ(zc[0], c32(7, 7));
}

// ---- low-pass design ----------------------------------------------------------

TEST(LowpassDesign, AllFormsAgreeAndSumToOne) {
  // An odd length gives the design a middle tap, and the cutoff is a fraction of the sample rate.
  const int n = 65;
  std::vector<double> d(n);
  std::vector<float> f(n);
  std::vector<c32> c(n);
  std::vector<c64> z(n);
  // Covers the window numbers 0 to 4; 5 is the first invalid one and is used in the death test
  // below.
  for (int w = 0; w <= 4; ++w) {
    const auto win = static_cast<DSP::WinType>(w);
    DSP::GetLowpassFIRTaps_64f(d.data(), n, 0.2f, win, true);
    DSP::GetLowpassFIRTaps_32f(f.data(), n, 0.2f, win, true);
    DSP::GetLowpassFIRTaps_32fc(c.data(), n, 0.2f, win, true);
    DSP::GetLowpassFIRTaps_64fc(z.data(), n, 0.2f, win, true);
    double sum = 0;
    for (int k = 0; k < n; ++k) {
      sum += d[k];
      // Exact equality: the single-precision and complex forms must be the double design rounded
      // or widened, not separate computations.
      EXPECT_EQ(f[k], static_cast<float>(d[k]));
      EXPECT_EQ(c[k], c32(static_cast<float>(d[k]), 0));
      EXPECT_EQ(z[k], c64(d[k], 0));
    }
    // A unit sum means a gain of 1 at zero frequency, which is what the last argument asks for.
    EXPECT_NEAR(sum, 1.0, 1e-14);
  }
}

using LowpassDesignDeathTest = ::testing::Test;

TEST(LowpassDesignDeathTest, BadWindowOrCutoffAsserts) {
  std::vector<double> d(8);
  std::vector<c32> c(8);
  EXPECT_DEATH(DSP::GetLowpassFIRTaps_64f(d.data(), 8, 0.2f, static_cast<DSP::WinType>(5), true), "false");
  EXPECT_DEATH(DSP::GetLowpassFIRTaps_32fc(c.data(), 8, 0.5f, DSP::WinHann, true), "cutoff < 0.5");
  // Every comparison with NaN is false, so NaN fails the asserted condition just as 0.5 does.
  EXPECT_DEATH(DSP::GetLowpassFIRTaps_32fc(c.data(), 8, std::nanf(""), DSP::WinHann, true), "cutoff < 0.5");
}

// The float form handles a bad cutoff differently from the complex one above: it returns without
// writing, so the caller's old taps remain.
TEST(LowpassDesign, RefusedCutoffLeavesFloatTapsUntouched) {
  std::vector<float> f(8, 3.0f);
  DSP::GetLowpassFIRTaps_32f(f.data(), 8, 0.0f, DSP::WinHann, true);
  DSP::GetLowpassFIRTaps_32f(f.data(), 8, std::nanf(""), DSP::WinHann, true);
  for (float v : f) EXPECT_EQ(v, 3.0f);
}

TEST(NormalizeFilter, UnitEnergy) {
  c32 t[2] = {c32(3, 0), c32(0, 4)};
  // The complex normalisation aims at unit energy and not unit sum: 9 + 16 = 25, so both taps are
  // divided by 5.
  DSP::NormalizeFilter_32fc(t, 2);
  EXPECT_FLOAT_EQ(t[0].real(), 0.6f);
  EXPECT_FLOAT_EQ(t[1].imag(), 0.8f);
  EXPECT_EQ(t[0].imag(), 0.0f);
  EXPECT_EQ(t[1].real(), 0.0f);
  c64 u[3] = {c64(1, 1), c64(-1, 1), c64(0, 2)};
  DSP::NormalizeFilter_64fc(u, 3);
  double e = 0;
  for (auto v : u) e += std::norm(v);
  EXPECT_NEAR(e, 1.0, 1e-15);
  // The energies are 2, 2 and 4, so the divisor is sqrt(8).
  EXPECT_NEAR(u[2].imag(), 2 / std::sqrt(8.0), 1e-15);
  c32 keep[1] = {c32(5, 5)};
  DSP::NormalizeFilter_32fc(keep, 0);
  EXPECT_EQ(keep[0], c32(5, 5));
}

TEST(NormalizeFilter, TapsWithoutEnergyAreLeftAsTheyAre) {
  c32 z[3] = {};
  DSP::NormalizeFilter_32fc(z, 3);
  for (auto v : z) EXPECT_EQ(v, c32(0, 0));
  c64 zd[2] = {};
  DSP::NormalizeFilter_64fc(zd, 2);
  for (auto v : zd) EXPECT_EQ(v, c64(0, 0));
  // Dividing by an infinite energy would turn the finite tap into 0 and the infinite one into NaN,
  // so the taps must stay untouched; the check reads the finite one.
  c32 bad[2] = {c32(INFINITY, 0), c32(1, 0)};
  DSP::NormalizeFilter_32fc(bad, 2);
  EXPECT_EQ(bad[1], c32(1, 0));
}

// ---- I/Q imbalance ------------------------------------------------------------

TEST(IQImbalance, NeutralAndGainOnlyCases) {
  auto x = RandomC32(64, 3);
  auto y = x;
  DSP::IQImbalance(y.data(), 0.0, 0.0, 64);
  // With both settings at zero the samples must come back bit for bit, with no rounding from a
  // multiplication by nearly 1.
  EXPECT_EQ(x, y);
  DSP::IQImbalance(y.data(), 6.0, 0.0, 64);
  for (int i = 0; i < 64; ++i) {
    EXPECT_NEAR(y[i].real(), x[i].real() * std::pow(10.0, 0.15), 1e-6);
    EXPECT_NEAR(y[i].imag(), x[i].imag() * std::pow(10.0, -0.15), 1e-6);
  }
}

TEST(IQImbalance, NonFiniteSettingsAndEmptyInputChangeNothing) {
  auto x = RandomC32(16, 4);
  auto y = x;
  // If any of these calls scaled the block, NaN or changed samples would remain, so a single
  // comparison after all four is enough.
  DSP::IQImbalance(y.data(), std::nan(""), 0.0, 16);
  DSP::IQImbalance(y.data(), 0.0, INFINITY, 16);
  DSP::IQImbalance(y.data(), 1.0, 1.0, 0);
  DSP::IQImbalance(nullptr, 1.0, 1.0, 16);
  EXPECT_EQ(x, y);
}

// Image rejection of a complex tone, measured by FFT, against the closed
// forms: phase error p gives cot^2(p/2); amplitude error A dB gives
// ((1 + e) / (e - 1))^2 with e = 10^(A/20).
TEST(IQImbalance, ImageRejectionMatchesClosedForms) {
  struct Case {
    double gainDb, phaseDeg, expectDb;
  };
  const double pi = 3.14159265358979323846;
  auto cot2 = [&](double deg) {
    // pi / 360 converts degrees to radians and halves the angle in one step, as the closed form
    // uses p / 2.
    const double t = std::tan(deg * pi / 360.0);
    return 10 * std::log10(1 / (t * t));
  };
  auto amp = [](double a) {
    const double e = std::pow(10.0, a / 20);
    return 20 * std::log10((1 + e) / (e - 1));
  };
  const std::vector<Case> cases = {{0, 1, 41.18}, {1, 0, 24.81}, {0, 5, cot2(5)}, {3, 0, amp(3)}, {0.1, 0, amp(0.1)}};
  // Ties the two helper formulas to the literal values 41.18 and 24.81 dB before the table relies
  // on them for its other rows.
  EXPECT_NEAR(cot2(1), 41.18, 0.005);
  EXPECT_NEAR(amp(1), 24.81, 0.005);
  const int n = 1024, bin = 100;
  for (const auto& c : cases) {
    std::vector<c32> x(n);
    // Exactly 100 cycles fit in the 1024 samples, so the tone fills one bin without leakage and
    // its image lands in bin 1024 - 100 = 924.
    for (int k = 0; k < n; ++k) x[k] = std::polar(0.5f, static_cast<float>(2 * pi * bin * k / n));
    DSP::IQImbalance(x.data(), c.gainDb, c.phaseDeg, n);
    std::vector<c64> xd(n), X(n);
    for (int k = 0; k < n; ++k) xd[k] = c64(x[k].real(), x[k].imag());
    DSP::FFT(xd.data(), X.data(), n);
    // The transform's own scaling cancels in the ratio, which leaves wanted power over image power
    // in decibels.
    const double irr = 10 * std::log10(std::norm(X[bin]) / std::norm(X[n - bin]));
    EXPECT_NEAR(irr, c.expectDb, 0.01) << "gain " << c.gainDb << " phase " << c.phaseDeg;
  }
}

// ---- transforms -------------------------------------------------------------

std::vector<cld> NaiveDft(const std::vector<c64>& x, int sign, long double scale) {
  // A direct sum over all pairs, with sign -1 for the forward and +1 for the inverse transform.
  // Its cost grows with the square of n, which suits only test sizes.
  const std::size_t n = x.size();
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<cld> w(n), out(n);
  for (std::size_t m = 0; m < n; ++m) {
    const long double a = sign * 2 * pi * static_cast<long double>(m) / static_cast<long double>(n);
    w[m] = cld(std::cos(a), std::sin(a));
  }
  for (std::size_t k = 0; k < n; ++k) {
    cld a = 0;
    // The factors repeat after n steps, so the product k * i is reduced modulo n and the table is
    // never read beyond its end.
    for (std::size_t i = 0; i < n; ++i) a += cld(x[i].real(), x[i].imag()) * w[(k * i) % n];
    out[k] = a * scale;
  }
  return out;
}

// The expected scale by flag: 1 divides the forward transform by N, 2 the inverse, 4 both by
// sqrt(N) and 8 neither. InvScale is the matching half.
long double FwdScale(int flag, int n) {
  return flag == 1 ? 1.0L / n : flag == 4 ? 1.0L / std::sqrt(static_cast<long double>(n)) : 1.0L;
}
long double InvScale(int flag, int n) {
  return flag == 2 ? 1.0L / n : flag == 4 ? 1.0L / std::sqrt(static_cast<long double>(n)) : 1.0L;
}

std::vector<c64> RandomC64(int n, unsigned seed) {
  const auto f = RandomC32(n, seed);
  // Widening a float to double is exact, so both precisions see the same values for the same seed.
  return std::vector<c64>(f.begin(), f.end());
}

TEST(FFT_32fc, MatchesNaiveDftForEveryFlagInPlaceAndAtOffsets) {
  for (int order : {2, 3, 6, 10}) {
    const int n = 1 << order;
    for (int flag : {1, 2, 4, 8}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " flag=" << flag);
      DSP::FFT_32fc fft(order, flag, DSP::AlgHintAccurate);
      const auto x = RandomC32(n, 5u + static_cast<unsigned>(n));
      const std::vector<c64> xd(x.begin(), x.end());
      const auto F = NaiveDft(xd, -1, FwdScale(flag, n));
      const auto I = NaiveDft(xd, +1, InvScale(flag, n));
      // With flag 8 neither direction is divided and a random input grows by about sqrt(n), so the
      // allowed error grows with it, and with the number of stages.
      const double tol = 4e-6 * (flag == 8 ? std::sqrt(double(n)) : 1.0) * order;
      // Out of place, in place, and into the middle of larger buffers.
      for (int mode = 0; mode < 3; ++mode) {
        std::vector<c32> a(static_cast<std::size_t>(n) + 4), b(static_cast<std::size_t>(n) + 4);
        // Mode 2 shifts the source by one sample and the target by three, so the transform cannot
        // depend on the alignment a fresh allocation happens to have.
        const int off = mode == 2 ? 1 : 0;
        std::copy(x.begin(), x.end(), a.begin() + off);
        c32* src = a.data() + off;
        c32* dst = mode == 1 ? src : b.data() + (mode == 2 ? 3 : 0);
        fft.FwdFFT(src, dst);
        for (int k = 0; k < n; ++k) {
          ASSERT_NEAR(dst[k].real(), static_cast<double>(F[k].real()), tol) << mode << " bin " << k;
          ASSERT_NEAR(dst[k].imag(), static_cast<double>(F[k].imag()), tol) << mode << " bin " << k;
        }
        // The in-place mode has overwritten its input with the spectrum, so the samples are copied
        // in again before the inverse.
        std::copy(x.begin(), x.end(), a.begin() + off);
        fft.InvFFT(src, dst);
        for (int k = 0; k < n; ++k) {
          ASSERT_NEAR(dst[k].real(), static_cast<double>(I[k].real()), tol) << mode << " bin " << k;
          ASSERT_NEAR(dst[k].imag(), static_cast<double>(I[k].imag()), tol) << mode << " bin " << k;
        }
      }
    }
  }
}

TEST(FFT_32fc, EmptyUntilLengthSetAndFlagWaitsForTheNextLength) {
  // Order -1 builds an object without a length; until SetFFTLength is called both transforms
  // return and leave the output at 9.
  DSP::FFT_32fc fft(-1, 8, DSP::AlgHintAccurate);
  std::vector<c32> x(64, c32(1, 0)), y(64, c32(9, 9));
  fft.FwdFFT(x.data(), y.data());
  fft.InvFFT(x.data(), y.data());
  EXPECT_EQ(y[0], c32(9, 9));
  fft.SetFFTLength(64);
  EXPECT_EQ(fft.Length(), 64);
  fft.FwdFFT(x.data(), y.data());
  EXPECT_NEAR(y[0].real(), 64, 1e-4);
  // The flag is only stored here. The scaling in use belongs to the current length and changes
  // when a different length is set, which the steps below show at 64 and then 128.
  fft.SetFlag(1);
  fft.FwdFFT(x.data(), y.data());
  EXPECT_NEAR(y[0].real(), 64, 1e-4);  // still undivided
  fft.SetFFTLength(64);                 // same length: no reallocation
  fft.FwdFFT(x.data(), y.data());
  EXPECT_NEAR(y[0].real(), 64, 1e-4);
  std::vector<c32> x128(128, c32(1, 0)), y128(128);
  fft.SetFFTLength(128);
  fft.FwdFFT(x128.data(), y128.data());
  EXPECT_NEAR(y128[0].real(), 1, 1e-6);  // now divided by N
  // Lengths 1 and 2 are ignored.
  fft.SetFFTLength(2);
  // Too short a length is passed over without an assertion and the previous one stays in force.
  fft.SetFFTLength(1);
  EXPECT_EQ(fft.Length(), 128);
}

TEST(FFT_32fc, ShiftedTransforms) {
  const int n = 16;
  DSP::FFT_32fc fft(4, 8, DSP::AlgHintAccurate);
  std::vector<c32> ones(n, c32(1, 0)), y(n);
  fft.FwdFFTWithShift(ones.data(), y.data());
  // A constant input has energy only at zero frequency; the shift moves that bin from 0 to the
  // middle, and with flag 8 its value is the undivided sum, 16.
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(y[k].real(), k == n / 2 ? n : 0.0, 1e-5);
    EXPECT_NEAR(y[k].imag(), 0.0, 1e-5);
  }
  // InvFFTWithShift = inverse of the half-swapped input; the input is kept,
  // and the output may be the input.
  const auto x = RandomC32(n, 8);
  std::vector<c32> swapped(n);
  // Swapping the halves of an even-length block is its own inverse, so the same indexing serves in
  // both directions.
  for (int k = 0; k < n; ++k) swapped[k] = x[(k + n / 2) % n];
  std::vector<c32> ref(n), out(n), in = x;
  fft.InvFFT(swapped.data(), ref.data());
  fft.InvFFTWithShift(in.data(), out.data());
  EXPECT_EQ(in, x);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(std::abs(out[k] - ref[k]), 0.0, 1e-6);
  // Output over input: the swap must not read samples that the transform has already replaced.
  fft.InvFFTWithShift(in.data(), in.data());
  for (int k = 0; k < n; ++k) EXPECT_NEAR(std::abs(in[k] - ref[k]), 0.0, 1e-6);
}

TEST(FFT_32fc, OrdersBelowTwoDoNotRunTheForwardTransform) {
  // Order 0 is a one-point transform. The forward call skips it and leaves the 9, while the
  // inverse runs and copies the input.
  DSP::FFT_32fc one(0, 8, DSP::AlgHintNone);
  c32 x[1] = {c32(2, 3)}, y[1] = {c32(9, 9)};
  one.FwdFFT(x, y);
  EXPECT_EQ(y[0], c32(9, 9));
  one.InvFFT(x, y);  // no order test: the one-point transform is the identity
  EXPECT_EQ(y[0], c32(2, 3));
}

using FFTDeathTest = ::testing::Test;
TEST(FFTDeathTest, SetFFTLengthOfNonPowerOfTwoAsserts) {
  // Order -1 leaves the object empty, so the assertion comes from the length 48 and not from the
  // constructor.
  EXPECT_DEATH({ DSP::FFT_32fc f(-1, 8, DSP::AlgHintNone); f.SetFFTLength(48); }, "false");
}

TEST(FFT64AndDFT, MatchNaiveDftForEveryFlag) {
  for (int flag : {1, 2, 4, 8}) {
    for (int n : {1, 4, 64}) {
      int order = 0;
      while ((1 << order) < n) ++order;
      // Order 0 is included here on purpose: the double-precision class runs the one-point
      // transform in both directions, unlike the forward call of the single-precision one.
      DSP::FFT_64fc f(order, flag, DSP::AlgHintAccurate);
      const auto x = RandomC64(n, 3u + static_cast<unsigned>(n));
      const auto F = NaiveDft(x, -1, FwdScale(flag, n));
      const auto I = NaiveDft(x, +1, InvScale(flag, n));
      std::vector<c64> y(n), z = x;
      f.Fwd(x.data(), y.data());
      f.Fwd_I(z.data());
      for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(std::abs(y[k] - c64(F[k].real(), F[k].imag())), 0, 1e-12);
        EXPECT_NEAR(std::abs(z[k] - c64(F[k].real(), F[k].imag())), 0, 1e-12);
      }
      z = x;
      f.Inv(x.data(), y.data());
      f.Inv_I(z.data());
      for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(std::abs(y[k] - c64(I[k].real(), I[k].imag())), 0, 1e-12);
        EXPECT_NEAR(std::abs(z[k] - c64(I[k].real(), I[k].imag())), 0, 1e-12);
      }
    }
    // The DFT class takes any length, so the sizes include a prime and several composites that are
    // no power of two.
    for (int n : {1, 7, 12, 100, 2000}) {
      DSP::DFT_64fc d(n, flag);
      const auto x = RandomC64(n, 9u + static_cast<unsigned>(n));
      const auto F = NaiveDft(x, -1, FwdScale(flag, n));
      const auto I = NaiveDft(x, +1, InvScale(flag, n));
      std::vector<c64> y(n);
      const double tol = 1e-12 * (flag == 8 ? std::sqrt(double(n)) : 1.0);
      d.Fwd(x.data(), y.data());
      for (int k = 0; k < n; ++k) ASSERT_NEAR(std::abs(y[k] - c64(F[k].real(), F[k].imag())), 0, tol) << n;
      d.Inv(x.data(), y.data());
      for (int k = 0; k < n; ++k) ASSERT_NEAR(std::abs(y[k] - c64(I[k].real(), I[k].imag())), 0, tol) << n;
    }
  }
}

TEST(FFTFunctions, ForwardDividedByNAndPowerOfTwoCheck) {
  const auto x = RandomC64(12, 1);
  // The free functions take no flag and divide the forward result by the number of points.
  const auto F = NaiveDft(x, -1, 1.0L / 12);
  std::vector<c64> y(12);
  DSP::DFT(x.data(), y.data(), 12);
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(std::abs(y[k] - c64(F[k].real(), F[k].imag())), 0, 1e-14);
  // The error is thrown as a plain C string, so a handler for std::exception would miss it;
  // catching const char* also lets the text be compared.
  try {
    DSP::FFT(x.data(), y.data(), 12);
    ADD_FAILURE() << "no throw";
  } catch (const char* what) {
    EXPECT_STREQ(what, "Non-power of two FFT size");
  }
  const auto x8 = RandomC64(8, 2);
  const auto F8 = NaiveDft(x8, -1, 1.0L / 8);
  std::vector<c64> y8(8);
  DSP::FFT(x8.data(), y8.data(), 8);
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(std::abs(y8[k] - c64(F8[k].real(), F8[k].imag())), 0, 1e-15);
  // Zero points: nothing to transform and nothing written.
  c64 guard[1] = {c64(5, 5)};
  DSP::FFT(x8.data(), guard, 0);
  EXPECT_EQ(guard[0], c64(5, 5));
}

// ---- random generators -------------------------------------------------------

TEST(RandomGenerators, SeededSequencesContinueAndRestart) {
  std::vector<float> a(20), b(20);
  // The direct functions take the seed by value and start anew each time, so equal arguments give
  // equal sequences.
  DSP::RandGaussDirect_32f(a.data(), 20, 0, 1, 19);
  DSP::RandGaussDirect_32f(b.data(), 20, 0, 1, 19);
  EXPECT_EQ(a, b);
  DSP::RandGauss_32f g(0, 1, 19);
  std::vector<float> c(20);
  // The object keeps its state between calls: two runs of ten must join into the same twenty
  // numbers as one direct call.
  g.Exec(c.data(), 10);
  g.Exec(c.data() + 10, 10);
  EXPECT_EQ(a, c);

  std::vector<double> u1(20), u2(20);
  DSP::RandUniform_64f u(0, 6.283185307179586, 5);
  u.Exec(u1.data(), 10);
  u.Exec(u1.data() + 10, 10);
  DSP::RandUniformDirect_64f(u2.data(), 20, 0, 6.283185307179586, 5);
  EXPECT_EQ(u1, u2);
  // Init with the same arguments rewinds the generator to the start of its sequence.
  u.Init(0, 6.283185307179586, 5);
  std::vector<double> u3(20);
  u.Exec(u3.data(), 20);
  EXPECT_EQ(u1, u3);

  std::vector<float> f1(20), f2(20);
  DSP::RandUniform_32f uf(-1, 1, 8);
  uf.Exec(f1.data(), 20);
  DSP::RandUniformDirect_32f(f2.data(), 20, -1, 1, 8);
  EXPECT_EQ(f1, f2);
  for (float v : f1) {
    // The range includes its lower bound and excludes its upper one.
    EXPECT_GE(v, -1.0f);
    EXPECT_LT(v, 1.0f);
  }

  std::vector<double> g1(20), g2(20);
  DSP::RandGauss_64f gd(0, 1, 7);
  gd.Exec(g1.data(), 10);
  gd.Exec(g1.data() + 10, 10);
  DSP::RandGaussDirect_64f(g2.data(), 20, 0, 1, 7);
  EXPECT_EQ(g1, g2);
}

TEST(RandomGenerators, MillionGaussianFloatsHaveTheAskedMeanAndDeviation) {
  const int n = 1000000;
  std::vector<float> v(n);
  DSP::RandGaussDirect_32f(v.data(), n, 0.0f, 0.8408329f, 0);
  long double s = 0, s2 = 0;
  // Summing a million values in long double keeps accumulated rounding far below the statistical
  // spread being tested.
  for (float x : v) {
    s += x;
    s2 += static_cast<long double>(x) * x;
  }
  const double mean = static_cast<double>(s / n);
  const double sd = std::sqrt(static_cast<double>(s2 / n) - mean * mean);
  // Five standard errors are allowed: about 0.0042 for the mean and, with sigma / sqrt(2n), about
  // 0.0030 for the deviation. The seed is fixed, so the outcome does not vary from run to run.
  EXPECT_NEAR(mean, 0.0, 5 * 0.8408329 / std::sqrt(double(n)));
  EXPECT_NEAR(sd, 0.8408329, 5 * 0.8408329 / std::sqrt(2.0 * n));
}

TEST(RandomGenerators, UnusableGeneratorWritesNothing) {
  // A default-constructed generator has no distribution set, and the infinite bound below
  // describes no usable range; both leave the buffer at 4.
  DSP::RandGauss_32f none;
  float x[2] = {4, 4};
  none.Exec(x, 2);
  DSP::RandUniformDirect_32f(x, 2, 0, INFINITY, 1);
  EXPECT_EQ(x[0], 4.0f);
  EXPECT_EQ(x[1], 4.0f);
}

}  // namespace
