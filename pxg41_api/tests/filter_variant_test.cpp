// Every instruction-set variant of the filter thread's stages (interpolation,
// image-reject pair, tuner) against sums done in long double, and the
// variants against the scalar one, on blocks split at awkward places.
// Variants this CPU lacks are skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "filter.h"
#include "filter_chain.h"
#include "filter_simd.h"
#include "freq_tuner.h"
#include "pxk/simd.h"

namespace {

using pxk::SimdPath;
using cld = std::complex<long double>;

// Forces one variant for the lifetime of a scope, and undoes it even when an ASSERT returns early.
// The end of a scope restores Best, not the earlier choice, so instances must not be nested. The
// tests create it before the objects they exercise, so setting taps runs under the forced variant
// too.
struct ForcedPath {
  explicit ForcedPath(SimdPath p) { pxk::ForceSimdPath(p); }
  ~ForcedPath() { pxk::ForceSimdPath(SimdPath::Best); }
};

// Supplies the suffix of the test name, which gtest requires to be unique within the suite and
// free of punctuation.
std::string Name(const ::testing::TestParamInfo<SimdPath>& info) {
  switch (info.param) {
    case SimdPath::Scalar: return "Scalar";
    case SimdPath::Sse: return "Sse";
    case SimdPath::Avx2: return "Avx2";
    case SimdPath::Avx512: return "Avx512";
    default: return "Best";
  }
}

class FilterVariant : public ::testing::TestWithParam<SimdPath> {
 protected:
  // A skip in SetUp keeps the test body from running, so no test forces instructions that the
  // processor cannot execute.
  void SetUp() override {
    if (!pxk::CpuHasSimdPath(GetParam())) GTEST_SKIP() << "this CPU lacks the variant";
  }
};

// The spread of 0.4 matters because most limits below are absolute errors: louder blocks would
// raise the rounding error with them.
std::vector<c32> RandomBlock(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 0.4f);
  std::vector<c32> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = c32(g(rng), g(rng));
  return v;
}

// Block lengths that cross every vector width, tile and chunk edge.
const int kSplits[] = {1, 3, 8, 31, 64, 255, 257, 1000, 2049, 4097, 5000};

// The difference is taken in long double, so measuring the error adds no float rounding to it.
double Distance(c32 a, cld b) { return static_cast<double>(std::abs(cld(a.real(), a.imag()) - b)); }

std::vector<float> DesignedTaps(int factor) {
  const int n = InterpolationTapCount(factor);
  std::vector<float> taps(static_cast<std::size_t>(n));
  // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in functions
  // returning void.
  EXPECT_TRUE(GetLowpassFIRTaps_32f(taps.data(), n, 0.5 / factor, pxk::Window::Blackman, true));
  return taps;
}

// Zero-stuffing by L and the full FIR (every designed tap), in long double.
std::vector<cld> InterpolateReference(const std::vector<c32>& x, const std::vector<float>& h, int L) {
  const long n = static_cast<long>(x.size()) * L;
  std::vector<cld> y(static_cast<std::size_t>(n));
  for (long m = 0; m < n; ++m) {
    cld acc = 0;
    // Starting at m % L and stepping by L visits just the taps that meet a real sample, not a
    // stuffed zero. For L = 4 and m = 10 these are taps 2, 6 and 10, paired with x[2], x[1] and
    // x[0].
    for (long k = m % L; k < static_cast<long>(h.size()) && k <= m; k += L) {
      const c32 v = x[static_cast<std::size_t>((m - k) / L)];
      acc += static_cast<long double>(h[static_cast<std::size_t>(k)]) * cld(v.real(), v.imag());
    }
    y[static_cast<std::size_t>(m)] = acc;
  }
  return y;
}

TEST_P(FilterVariant, InterpolationMatchesTheZeroStuffedFilterAtEveryFactor) {
  for (int L : {2, 3, 4, 6, 8, 16}) {
    SCOPED_TRACE(L);
    const std::vector<float> h = DesignedTaps(L);
    const std::vector<c32> x = RandomBlock(9000, 7u + static_cast<unsigned>(L));
    const std::vector<cld> ref = InterpolateReference(x, h, L);
    ForcedPath forced(GetParam());
    PolyphaseInterpolator p;
    p.SetTaps(h.data(), static_cast<int>(h.size()), L);
    std::vector<c32> y(x.size() * static_cast<std::size_t>(L));
    std::size_t at = 0;
    for (int k = 0; at < x.size(); ++k) {
      // The first ten lengths add up to 7765, so the eleventh is cut to the 1235 samples that
      // remain of 9000.
      const int n = static_cast<int>(std::min<std::size_t>(kSplits[k % 11], x.size() - at));
      p.Interpolate(x.data() + at, y.data() + at * static_cast<std::size_t>(L), n);
      at += static_cast<std::size_t>(n);
    }
    double worst = 0;
    for (std::size_t i = 0; i < y.size(); ++i) worst = std::max(worst, Distance(y[i], ref[i]));
    EXPECT_LT(worst, 2e-6);
  }
}

// The unit's pair has 16 taps; the other lengths reach the vector forms'
// partial groups of taps.
TEST_P(FilterVariant, ImageRejectPairMatchesItsTwoFilters) {
  for (const int taps : {16, 13, 6, 1}) {
    SCOPED_TRACE(taps);
    const std::vector<c32> a = RandomBlock(taps, 3), b = RandomBlock(taps, 4);
    const std::vector<c32> x = RandomBlock(12000, 5);
    ForcedPath forced(GetParam());
    ImageRejectPair pair;
    pair.SetTaps(a.data(), b.data(), taps);
    // In place, as the filter thread runs it.
    std::vector<c32> y = x;
    std::size_t at = 0;
    for (int k = 0; at < y.size(); ++k) {
      // Starting at the sixth entry, the 12000 samples go as 255, 257, 1000, 2049, 4097 and a last
      // piece of 4342.
      const int n = static_cast<int>(std::min<std::size_t>(kSplits[(k + 5) % 11], y.size() - at));
      pair.Apply_I(y.data() + at, n);
      at += static_cast<std::size_t>(n);
    }
    double worst = 0;
    for (std::size_t m = 0; m < x.size(); ++m) {
      cld sa = 0, sb = 0;
      for (int k = 0; k < taps && k <= static_cast<int>(m); ++k) {
        const c32 v = x[m - static_cast<std::size_t>(k)];
        sa += cld(a[k].real(), a[k].imag()) * cld(v.real(), v.imag());
        sb += cld(b[k].real(), b[k].imag()) * cld(v.real(), v.imag());
      }
      // Compares with the real part of one sum and the imaginary part of the other; the two
      // remaining halves are dropped.
      worst = std::max(worst, Distance(y[m], cld(sa.real(), sb.imag())));
    }
    EXPECT_LT(worst, 2e-6);
  }
}

TEST_P(FilterVariant, TunerMatchesTheLongDoubleTone) {
  constexpr long double kTwoPiL = 6.283185307179586476925286766559L;
  // The slowest tone turns by just 0.003 of a cycle over 30000 samples, so a small error in the
  // phase step shows up as drift.
  for (double f : {0.1234567, -0.3333333333, 1e-7}) {
    SCOPED_TRACE(f);
    ForcedPath forced(GetParam());
    IQFreqTuner_32fc t(f, 8192, true);
    // Adding one whole cycle per sample leaves the tone unchanged at integer indices: -0.3333 and
    // 0.6667 give the same values.
    const long double fs = f < 0 ? f + 1.0L : f;
    const std::vector<c32> x = RandomBlock(30000, 9);
    std::vector<c32> y(x.size());
    std::size_t at = 0;
    for (int k = 0; at < x.size(); ++k) {
      const int n = static_cast<int>(std::min<std::size_t>(kSplits[(k + 3) % 11], x.size() - at));
      t.Tune(x.data() + at, y.data() + at, n);
      at += static_cast<std::size_t>(n);
    }
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const long double cyc = fs * static_cast<long double>(i);
      // Whole cycles are removed before scaling to radians, so the reference stays accurate at the
      // end of the block as well. It also fixes the tuner's phase at zero for the first sample.
      const long double ang = kTwoPiL * (cyc - std::floor(cyc));
      worst = std::max(worst, Distance(y[i], cld(x[i].real(), x[i].imag()) * cld(std::cos(ang), std::sin(ang))));
    }
    EXPECT_LT(worst, 3e-7);
  }
}

// Stretches stepped side by side give the very values each gives alone.
TEST_P(FilterVariant, GroupedToneStretchesEqualOneByOne) {
  ForcedPath forced(GetParam());
  // Seven runs are not a multiple of 2 or 4, so grouping by such a number leaves runs over.
  constexpr int kLen = 1024, kRuns = 7;
  constexpr int L = filter_simd::kToneLanes;
  std::vector<double> z(2 * L * kRuns);
  for (int r = 0; r < kRuns; ++r)
    for (int j = 0; j < L; ++j) {
      const double a = 0.37 * r + 0.9 * j;
      // Start values lie L complex numbers to a run, real part first. Their angles need not form
      // one continuous tone, since the two forms are compared with each other. The magnitude of
      // 1.3 would expose a form that rescaled them to 1.
      z[2 * (L * r + j)] = 1.3 * std::cos(a);
      z[2 * (L * r + j) + 1] = 1.3 * std::sin(a);
    }
  // A lane advances L samples per step, so the rotation is L times that of one sample.
  const double w = 6.283185307179586 * 0.0321 * L;
  const std::vector<c32> x = RandomBlock(kLen * kRuns, 17);
  std::vector<c32> grouped(x.size()), alone(x.size()), tone(kLen);
  // The single runs below start from the same z, so the results can agree only if this call leaves
  // those values as they were.
  filter_simd::ToneRuns(z.data(), kRuns, std::cos(w), std::sin(w), kLen, reinterpret_cast<const float*>(x.data()),
                        reinterpret_cast<float*>(grouped.data()));
  for (int r = 0; r < kRuns; ++r)
    filter_simd::ToneRun(z.data() + 2 * L * r, std::cos(w), std::sin(w), kLen, reinterpret_cast<float*>(tone.data()),
                         reinterpret_cast<const float*>(x.data() + r * kLen),
                         reinterpret_cast<float*>(alone.data() + r * kLen));
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(grouped[i], alone[i]) << i;
}

// The whole chain, tile by tile, against the scalar variant.
TEST_P(FilterVariant, ChainAgreesWithTheScalarVariant) {
  for (double rate : {50e6, 22e6, 12.5e6, 6.25e6, 781250.0}) {
    SCOPED_TRACE(rate);
    // Builds new objects for each run, so the two variants start from equal state and share
    // nothing but the seeds.
    auto run = [&](SimdPath path) {
      ForcedPath forced(path);
      FilterMultiPass interp;
      const ResampleState plan = GetResampleState(rate, false);
      interp.SetResampleState(plan);
      IQFreqTuner_32fc tuner(0.0123, 1 << 20, true);
      ImageRejectPair pair;
      const std::vector<c32> a = RandomBlock(16, 21), b = RandomBlock(16, 22);
      pair.SetTaps(a.data(), b.data(), 16);
      const int ratio = plan.ResampleRatio();
#ifdef PXG_SANITIZER_BUILD
      const int block = std::max(1, 8000 / ratio);
#else
      // Dividing by the ratio keeps the output near 40000 samples per block at every rate: a ratio
      // of 2 takes 20000 inputs.
      const int block = std::max(1, 40000 / ratio);
#endif
      std::vector<c32> out;
      // Three blocks in a row carry filter history and tuner phase across two boundaries, so a
      // variant that stores its state differently would drift from the scalar one.
      for (int k = 0; k < 3; ++k) {
        std::vector<c32> in = RandomBlock(block, 30u + static_cast<unsigned>(k));
        std::vector<c32> y(static_cast<std::size_t>(block) * ratio);
        RunFilterChain(interp, tuner, &pair, nullptr, in.data(), block, y.data(), static_cast<int>(y.size()), 0.5);
        out.insert(out.end(), y.begin(), y.end());
      }
      return out;
    };
    const std::vector<c32> plain = run(SimdPath::Scalar), variant = run(GetParam());
    // Stops here on a mismatch, since the loop below indexes both results by the length of the
    // first.
    ASSERT_EQ(plain.size(), variant.size());
    double worst = 0, peak = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      worst = std::max(worst, static_cast<double>(std::abs(plain[i] - variant[i])));
      peak = std::max(peak, static_cast<double>(std::abs(plain[i])));
    }
    // Shows that a signal came through, so the relative limit on the next line is not judged on
    // near silence.
    EXPECT_GT(peak, 0.1);
    EXPECT_LT(worst, 1e-5 * peak);
  }
}

// The scalar variant is listed too: it is held to the long double references like the rest, though
// in the chain test it meets itself.
INSTANTIATE_TEST_SUITE_P(EveryPath, FilterVariant,
                         ::testing::Values(SimdPath::Scalar, SimdPath::Sse, SimdPath::Avx2, SimdPath::Avx512), Name);

}  // namespace
