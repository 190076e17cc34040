/*
 * Checks the FIR filters and Convolve against sums worked out independently and against
 * hand-computed values. The parameterised tests take each FirCase from AllCases, build seeded taps
 * and input for it, and push them through RunFilter, which picks the filter class and SetTaps
 * overload and feeds the samples in blocks. One test compares the result with a long double sum,
 * the other compares block-wise runs with a single call. Filters keep history between calls, so
 * RunFilter builds a new one each time and SetTaps must come before Filter. The remaining tests
 * pin down history, overlapping buffers, refusals and empty input.
 */
#include "pxk/fir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace {

using cld = std::complex<long double>;

std::vector<c32> RandomC32(int n, unsigned seed) {
  // A fixed seed makes the vector repeatable, so a test can rebuild the same taps or input with a
  // second call instead of passing them around.
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<c32> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = c32(d(g), d(g));
  return v;
}

std::vector<float> RandomF(int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = d(g);
  return v;
}

// y[n] = sum_k h[k] x[n-k] with zero history, in long double.
std::vector<cld> Reference(const std::vector<c32>& h, const std::vector<c32>& x) {
  std::vector<cld> y(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    cld a = 0;
    // The k <= n bound is what gives zero history: with 3 taps, y[1] sums only h[0] x[1] and h[1]
    // x[0]. It also keeps the unsigned n - k from wrapping.
    for (std::size_t k = 0; k < h.size() && k <= n; ++k)
      a += cld(h[k].real(), h[k].imag()) * cld(x[n - k].real(), x[n - k].imag());
    y[n] = a;
  }
  return y;
}

// Float rounding of an FFT or a long sum stays well below this fraction of
// the largest possible output.
double Tolerance(const std::vector<c32>& h) {
  double s = 0;
  for (auto t : h) s += std::abs(t);
  // Both input parts lie in [-1, 1], so |x| is at most sqrt(2) and no output can exceed s *
  // sqrt(2). The bound is 2e-6 of that peak, and the added 1e-7 keeps it from vanishing when the
  // taps are tiny.
  return 2e-6 * s * std::sqrt(2.0) + 1e-7;
}

// RealTaps runs real coefficients over complex samples and ComplexTaps has both complex. RealData
// has both real and is the one kind that goes through FirReal32.
enum class TapKind { RealTaps, ComplexTaps, RealData };

struct FirCase {
  int taps;
  int length;
  TapKind kind;
  pxk::FirAlgorithm alg;
};

// Builds the test name suffix, for example 24taps_77n_cplxtaps_fft. GoogleTest accepts only
// letters, digits and underscores here and needs the names to be unique, so every field that tells
// two cases apart has to appear.
std::string Name(const FirCase& c) {
  const char* k = c.kind == TapKind::RealTaps ? "realtaps" : c.kind == TapKind::ComplexTaps ? "cplxtaps" : "realdata";
  const char* a = c.alg == pxk::FirAlgorithm::Direct ? "direct" : c.alg == pxk::FirAlgorithm::Fft ? "fft" : "auto";
  return std::to_string(c.taps) + "taps_" + std::to_string(c.length) + "n_" + k + "_" + a;
}

std::vector<FirCase> AllCases() {
  std::vector<FirCase> cases;
  for (int taps : {1, 2, 3, 8, 17, 24, 25, 48, 49, 65, 128, 257}) {
    // Shorter than, equal to and longer than the filter; a long one crosses
    // several internal chunks and FFT blocks.
    std::vector<int> lens = {std::max(1, taps / 2), taps, taps + 1, 3 * taps + 5, 9000};
    // std::unique drops only adjacent repeats, hence the sort first. For taps = 1 the list is 1,
    // 1, 2, 8, 9000, and keeping both ones would give two cases the same test name.
    std::sort(lens.begin(), lens.end());
    lens.erase(std::unique(lens.begin(), lens.end()), lens.end());
    for (int len : lens) {
      for (TapKind kind : {TapKind::RealTaps, TapKind::ComplexTaps, TapKind::RealData}) {
        for (auto alg : {pxk::FirAlgorithm::Direct, pxk::FirAlgorithm::Fft, pxk::FirAlgorithm::Auto})
          cases.push_back({taps, len, kind, alg});
      }
    }
  }
  return cases;
}

// Runs the filter over x (in blocks given by splits, cycling) and returns y.
std::vector<c32> RunFilter(const FirCase& c, const std::vector<c32>& h, const std::vector<c32>& x,
                           const std::vector<int>& splits, bool inPlace) {
  std::vector<c32> y(x.size());
  // The real filter sees only the real parts. Nothing is lost, because MakeTaps and MakeInput have
  // already zeroed the imaginary parts for this kind.
  if (c.kind == TapKind::RealData) {
    std::vector<float> hr(h.size()), xr(x.size()), yr(x.size());
    for (std::size_t i = 0; i < h.size(); ++i) hr[i] = h[i].real();
    for (std::size_t i = 0; i < x.size(); ++i) xr[i] = x[i].real();
    pxk::FirReal32 f;
    EXPECT_TRUE(f.SetTaps(hr.data(), c.taps, c.alg));
    // In-place runs start with the input copied into the output buffer, so Filter gets the same
    // pointer as source and destination.
    if (inPlace) yr = xr;
    std::size_t pos = 0, s = 0;
    while (pos < x.size()) {
      // Block sizes are taken in turn and the last is cut to what remains: splits {3, 1, 7} over 9
      // samples give blocks of 3, 1 and 5. Each entry must be positive, or pos would stop
      // advancing and the loop would not end.
      const int m = std::min<int>(splits[s++ % splits.size()], static_cast<int>(x.size() - pos));
      f.Filter(inPlace ? yr.data() + pos : xr.data() + pos, yr.data() + pos, m);
      pos += static_cast<std::size_t>(m);
    }
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = c32(yr[i], 0.0f);
    return y;
  }
  pxk::FirComplex32 f;
  // The element type of the pointer selects the SetTaps overload, so real taps have to be copied
  // to a float array to reach the real-coefficient form of the complex filter.
  if (c.kind == TapKind::RealTaps) {
    std::vector<float> hr(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) hr[i] = h[i].real();
    EXPECT_TRUE(f.SetTaps(hr.data(), c.taps, c.alg));
  } else {
    EXPECT_TRUE(f.SetTaps(h.data(), c.taps, c.alg));
  }
  if (inPlace) y = x;
  std::size_t pos = 0, s = 0;
  while (pos < x.size()) {
    const int m = std::min<int>(splits[s++ % splits.size()], static_cast<int>(x.size() - pos));
    f.Filter(inPlace ? y.data() + pos : x.data() + pos, y.data() + pos, m);
    pos += static_cast<std::size_t>(m);
  }
  return y;
}

std::vector<c32> MakeTaps(const FirCase& c) {
  // The seed depends on the tap count alone, so RealTaps and RealData cases of equal size get
  // identical coefficients.
  auto h = RandomC32(c.taps, 100u + static_cast<unsigned>(c.taps));
  if (c.kind != TapKind::ComplexTaps)
    for (auto& t : h) t = c32(t.real(), 0.0f);
  return h;
}

std::vector<c32> MakeInput(const FirCase& c) {
  auto x = RandomC32(c.length, 7u + static_cast<unsigned>(c.length));
  if (c.kind == TapKind::RealData)
    for (auto& t : x) t = c32(t.real(), 0.0f);
  return x;
}

class FirAgainstReference : public ::testing::TestWithParam<FirCase> {};

TEST_P(FirAgainstReference, OneCallMatchesLongDoubleSum) {
  const FirCase c = GetParam();
  const auto h = MakeTaps(c);
  const auto x = MakeInput(c);
  const auto ref = Reference(h, x);
  // A single split as long as the input makes this exactly one Filter call.
  const auto y = RunFilter(c, h, x, {c.length}, false);
  const double tol = Tolerance(h);
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_NEAR(y[i].real(), static_cast<double>(ref[i].real()), tol) << "sample " << i;
    ASSERT_NEAR(y[i].imag(), static_cast<double>(ref[i].imag()), tol) << "sample " << i;
  }
}

TEST_P(FirAgainstReference, AnyBlockSplitMatchesOneCall) {
  const FirCase c = GetParam();
  const auto h = MakeTaps(c);
  const auto x = MakeInput(c);
  const auto whole = RunFilter(c, h, x, {c.length}, false);
  const std::vector<std::vector<int>> splits = {{1}, {3, 1, 7}, {c.taps}, {c.taps + 1, 2}, {1000, 4097}};
  // With 9000 samples the limit below skips {1}, {3, 1, 7} and {taps + 1, 2}, whose smallest
  // blocks are 1 or 2, while {1000, 4097} still runs. {taps} runs from 8 taps upward, since 9000 /
  // 8 = 1125. Inputs of up to 1500 samples go through all the splits.
  for (const auto& sp : splits) {
    // Keeps the one-sample splits of long inputs (one transform per sample on
    // the FFT path) out of the sanitizer runs' way.
    if (x.size() / static_cast<std::size_t>(*std::min_element(sp.begin(), sp.end())) > 1500) continue;
    for (bool inPlace : {false, true}) {
      const auto y = RunFilter(c, h, x, sp, inPlace);
      if (c.alg == pxk::FirAlgorithm::Direct) {
        // The direct form computes each output by the same chain of
        // operations wherever the block boundaries fall.
        for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], whole[i]) << "sample " << i;
      } else {
        // Auto comes here as well, because it may have chosen the FFT. There the block boundaries
        // can change the rounding, so only closeness can be asked for.
        const double tol = Tolerance(h);
        for (std::size_t i = 0; i < x.size(); ++i) {
          ASSERT_NEAR(y[i].real(), whole[i].real(), tol) << "sample " << i;
          ASSERT_NEAR(y[i].imag(), whole[i].imag(), tol) << "sample " << i;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FirAgainstReference, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<FirCase>& i) { return Name(i.param); });

// A two-tap average makes the carried sample visible. Inputs 2, 4 give 1 and 3; the next call with
// 6 gives 0.5 * 6 + 0.5 * 4 = 5. After Reset the same 6 meets zero history and gives 3.
TEST(Fir, HistoryCarriesAcrossCallsAndResetClearsIt) {
  const float taps[2] = {0.5f, 0.5f};
  for (auto alg : {pxk::FirAlgorithm::Direct, pxk::FirAlgorithm::Fft}) {
    pxk::FirReal32 f;
    ASSERT_TRUE(f.SetTaps(taps, 2, alg));
    const float a[2] = {2, 4}, b[1] = {6};
    float ya[2], yb[1];
    f.Filter(a, ya, 2);
    f.Filter(b, yb, 1);
    EXPECT_NEAR(ya[0], 1.0f, 1e-6);
    EXPECT_NEAR(ya[1], 3.0f, 1e-6);
    EXPECT_NEAR(yb[0], 5.0f, 1e-6);
    f.Reset();
    f.Filter(b, yb, 1);
    EXPECT_NEAR(yb[0], 3.0f, 1e-6);
  }
}

TEST(Fir, ComplexTapsWithZeroImaginaryPartsEqualRealTaps) {
  const auto x = RandomC32(500, 3);
  const auto hr = RandomF(11, 4);
  std::vector<c32> hc(hr.size());
  for (std::size_t i = 0; i < hr.size(); ++i) hc[i] = c32(hr[i], 0.0f);
  pxk::FirComplex32 a, b;
  ASSERT_TRUE(a.SetTaps(hr.data(), 11, pxk::FirAlgorithm::Direct));
  ASSERT_TRUE(b.SetTaps(hc.data(), 11, pxk::FirAlgorithm::Direct));
  std::vector<c32> ya(x.size()), yb(x.size());
  a.Filter(x.data(), ya.data(), 500);
  b.Filter(x.data(), yb.data(), 500);
  // Exact equality is asked for, though a zero of either sign passes, since -0.0f == 0.0f.
  EXPECT_EQ(ya, yb);
}

// Output written behind the input in the same buffer (the cyclic filter
// moves its result down by the group delay this way).
TEST(Fir, OutputBehindInputInOneBuffer) {
  for (auto alg : {pxk::FirAlgorithm::Direct, pxk::FirAlgorithm::Fft}) {
    const auto h = RandomC32(33, 5);
    const auto x = RandomC32(20000, 6);
    pxk::FirComplex32 a, b;
    ASSERT_TRUE(a.SetTaps(h.data(), 33, alg));
    ASSERT_TRUE(b.SetTaps(h.data(), 33, alg));
    std::vector<c32> ref(x.size());
    a.Filter(x.data(), ref.data(), 20000);
    std::vector<c32> buf(x.size() + 16);
    std::copy(x.begin(), x.end(), buf.begin() + 16);
    // Input sample i sits at buf[i + 16] and its output goes to buf[i], so writing output i
    // destroys input i - 16. With 33 taps that output still depends on inputs back to i - 32, so
    // the filter has to keep its own copy of the samples it will need again.
    b.Filter(buf.data() + 16, buf.data(), 20000);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(buf[i], ref[i]) << i;
  }
}

TEST(Fir, AutoChoosesFftOnlyForLongFilters) {
  // Both SetTaps calls leave out the algorithm and use the default. The second call on the same
  // object also shows that new taps replace the earlier choice.
  std::vector<float> t(1000, 0.001f);
  pxk::FirComplex32 f;
  ASSERT_TRUE(f.SetTaps(t.data(), 3));
  EXPECT_FALSE(f.UsesFft());
  ASSERT_TRUE(f.SetTaps(t.data(), 1000));
  EXPECT_TRUE(f.UsesFft());
}

TEST(Fir, RefusedTapsLeaveFilterUnusableAndOutputUntouched) {
  pxk::FirComplex32 f;
  const float t[1] = {1};
  // The cast picks the float overload; a bare nullptr would fit the complex one equally well.
  EXPECT_FALSE(f.SetTaps(static_cast<const float*>(nullptr), 3));
  EXPECT_FALSE(f.SetTaps(t, 0));
  EXPECT_FALSE(f.SetTaps(t, -5));
  EXPECT_FALSE(f.Ready());
  // The nines are markers: Filter on an object without accepted taps must return without writing,
  // so they have to survive.
  c32 x[2] = {c32(1, 1), c32(2, 2)}, y[2] = {c32(9, 9), c32(9, 9)};
  f.Filter(x, y, 2);
  EXPECT_EQ(y[0], c32(9, 9));
  EXPECT_EQ(y[1], c32(9, 9));
}

TEST(Fir, ZeroAndNegativeCountsWriteNothing) {
  pxk::FirReal32 f;
  const float t[3] = {1, 2, 3};
  ASSERT_TRUE(f.SetTaps(t, 3));
  float x[1] = {1}, y[1] = {7};
  f.Filter(x, y, 0);
  f.Filter(x, y, -1);
  EXPECT_EQ(y[0], 7.0f);
}

struct ConvCase {
  std::vector<double> a, b;
};

TEST(Convolve, MatchesDirectSumsInBothPrecisions) {
  const std::vector<ConvCase> cases = {
      {{1, 2}, {1, 1, 1}},
      {{3}, {2}},
      {{1, -1, 2, 0.5}, {0.25}},
      {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, {1, -2, 3}},
  };
  for (const auto& c : cases) {
    const int na = static_cast<int>(c.a.size()), nb = static_cast<int>(c.b.size());
    // A full convolution of na and nb values has na + nb - 1 outputs, for instance 7 + 3 - 1 = 9
    // for the last case.
    std::vector<long double> ref(static_cast<std::size_t>(na + nb - 1), 0.0L);
    for (int i = 0; i < na; ++i)
      for (int j = 0; j < nb; ++j) ref[static_cast<std::size_t>(i + j)] += static_cast<long double>(c.a[i]) * c.b[j];
    std::vector<double> yd(ref.size());
    pxk::Convolve(c.a.data(), na, c.b.data(), nb, yd.data());
    std::vector<float> af(c.a.begin(), c.a.end()), bf(c.b.begin(), c.b.end()), yf(ref.size());
    pxk::Convolve(af.data(), na, bf.data(), nb, yf.data());
    for (std::size_t i = 0; i < ref.size(); ++i) {
      EXPECT_NEAR(yd[i], static_cast<double>(ref[i]), 1e-12);
      EXPECT_NEAR(yf[i], static_cast<double>(ref[i]), 1e-5);
    }
  }
  // (1, 2) * (1, 1, 1) = (1, 3, 3, 2) exactly.
  const float a[2] = {1, 2}, b[3] = {1, 1, 1};
  float y[4];
  pxk::Convolve(a, 2, b, 3, y);
  // Small integers are exact in float, so no tolerance is needed. The extra parentheses keep the
  // macro from splitting the braced list at its commas.
  EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{1, 3, 3, 2}));
}

// A zero length on either side, or a null operand with a positive length, must leave the output
// alone. The fives would show any write.
TEST(Convolve, EmptyOperandsWriteNothing) {
  const float a[2] = {1, 2};
  float y[2] = {5, 5};
  pxk::Convolve(a, 2, a, 0, y);
  pxk::Convolve(a, 0, a, 2, y);
  pxk::Convolve(static_cast<const float*>(nullptr), 2, a, 2, y);
  EXPECT_EQ(y[0], 5.0f);
  EXPECT_EQ(y[1], 5.0f);
}

}  // namespace
