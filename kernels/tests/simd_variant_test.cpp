// Every instruction-set variant of the hand-vectorised kernels against the
// scalar one on this machine: conversions bit for bit, filters within the
// rounding of their multiply-adds. Variants this CPU lacks are skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pxk/fir.h"
#include "pxk/simd.h"
#include "pxk/vector.h"

namespace {

using pxk::SimdPath;

// Forces one code path for the lifetime of the object. The destructor runs even when an ASSERT
// returns early, so a failure can't leak the forced path into later tests. It goes back to Best
// and not to the previous setting, so guards should not be nested.
struct ForcedPath {
  explicit ForcedPath(SimdPath p) { pxk::ForceSimdPath(p); }
  ~ForcedPath() { pxk::ForceSimdPath(SimdPath::Best); }
};

const char* Name(SimdPath p) {
  switch (p) {
    case SimdPath::Scalar: return "Scalar";
    case SimdPath::Sse: return "Sse";
    case SimdPath::Avx2: return "Avx2";
    case SimdPath::Avx512: return "Avx512";
    default: return "Best";
  }
}

class SimdVariant : public ::testing::TestWithParam<SimdPath> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running. Without it, forcing an absent variant
    // would fall back to another path and the test would pass under the wrong name.
    if (!pxk::CpuHasSimdPath(GetParam())) GTEST_SKIP() << "this CPU has no " << Name(GetParam());
  }
};

// Values that exercise every rule: ties, saturation, NaN, infinities,
// negative zero and plain noise.
std::vector<float> AwkwardFloats(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.5f, 1.5f);
  // The fractions over 32768 become 0.5, 1.5, -2.5, 32767.5 and -32768.5 at scale -15, which are
  // rounding ties and values just beyond the short range.
  const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           -0.0f,
                           0.5f / 32768,
                           1.5f / 32768,
                           -2.5f / 32768,
                           32767.5f / 32768,
                           -32768.5f / 32768,
                           1.0f,
                           -1.0f,
                           3e38f,
                           -3e38f};
  std::vector<float> v(static_cast<std::size_t>(n));
  // Every seventh element, from index 3, takes the next special value; the full set of 14 needs at
  // least 95 elements. Seven shares no factor with a power-of-two vector width, so in long inputs
  // the special values reach every lane.
  for (int i = 0; i < n; ++i) v[i] = (i % 7 == 3) ? special[(i / 7) % std::size(special)] : u(rng);
  return v;
}

// Independent statement of the conversion rule.
short Reference(float x, int scale) {
  // The factor is 2^-scale, so scale -15 multiplies by 32768 and scale 3 divides by 8. In double
  // even 3e38 * 32768 stays finite.
  double v = static_cast<double>(x) * std::ldexp(1.0, -scale);
  // NaN has to be handled before the clamp: fmax returns the other operand for a NaN, which would
  // turn it into -32768.
  if (std::isnan(v)) return 0;
  v = std::fmin(std::fmax(v, -32768.0), 32767.0);
  // nearbyint follows the current rounding mode, by default ties to even: 0.5 gives 0, 1.5 gives
  // 2, -2.5 gives -2. The clamp above comes first because converting an out-of-range value to
  // short is not defined.
  return static_cast<short>(std::nearbyint(static_cast<float>(v)));
}

TEST_P(SimdVariant, FloatToShortMatchesTheScalarPathBitForBit) {
  for (int scale : {-15, -14, 0, 3}) {
    // Lengths just below, at and above 8, 16 and 32 exercise full vectors, leftover tails and
    // inputs shorter than one vector.
    for (int n : {1, 7, 8, 15, 16, 17, 31, 32, 33, 63, 100, 1000, 4099}) {
      const std::vector<float> in = AwkwardFloats(n, static_cast<unsigned>(n * 31 + scale + 100));
      // One extra element with a known pattern sits behind each output to reveal a write past n.
      std::vector<short> plain(n + 1, 0x5A5A), got(n + 1, 0x5A5A);
      {
        ForcedPath f(SimdPath::Scalar);
        pxk::Convert(in.data(), plain.data(), n, scale);
      }
      {
        ForcedPath f(GetParam());
        pxk::Convert(in.data(), got.data(), n, scale);
      }
      ASSERT_EQ(got, plain) << "scale " << scale << " n " << n;
      // The vector comparison above includes the guard element but would miss both paths
      // overwriting it with the same value, so it is also checked by itself.
      EXPECT_EQ(got[n], 0x5A5A) << "wrote past the end";
      for (int i = 0; i < n; ++i) ASSERT_EQ(plain[i], Reference(in[i], scale)) << in[i] << " scale " << scale;
    }
  }
}

TEST_P(SimdVariant, IqWordPackingMatchesTheScalarPathBitForBit) {
  struct Offsets {
    short i, q;
  } const offsets[] = {{0, 0}, {5, -7}, {32767, -32768}, {-32768, 32767}, {-1, 1}};
  for (const Offsets& o : offsets) {
    for (std::uint32_t mask : {0xFFFFFFFFu, 0xFFFFFFFEu}) {
      for (int n : {1, 3, 4, 7, 8, 9, 15, 16, 17, 33, 1000, 16383}) {
        const std::vector<float> flat = AwkwardFloats(2 * n, static_cast<unsigned>(n + o.i));
        const c32* in = reinterpret_cast<const c32*>(flat.data());
        std::vector<std::uint32_t> plain(n + 1, 0xA5A5A5A5u), got(n + 1, 0xA5A5A5A5u);
        {
          ForcedPath f(SimdPath::Scalar);
          pxk::PackIQ16(in, o.i, o.q, mask, plain.data(), n, -15);
        }
        {
          ForcedPath f(GetParam());
          pxk::PackIQ16(in, o.i, o.q, mask, got.data(), n, -15);
        }
        ASSERT_EQ(got, plain) << "offset " << o.i << "," << o.q << " n " << n;
        for (int k = 0; k < n; ++k) {
          // Saturation happens twice: once in the conversion and again after the offset is added
          // in int. An input of 1.0 converts to 32767 and offset -7 gives 32760; adding before the
          // first clamp would give 32761.
          const int ri = std::clamp(Reference(flat[2 * k], -15) + o.i, -32768, 32767);
          const int rq = std::clamp(Reference(flat[2 * k + 1], -15) + o.q, -32768, 32767);
          const std::uint32_t w =
              (static_cast<std::uint32_t>(static_cast<std::uint16_t>(ri)) |
               static_cast<std::uint32_t>(static_cast<std::uint16_t>(rq)) << 16) & mask;
          ASSERT_EQ(plain[k], w) << k;
        }
      }
    }
  }
}

// Direct and overlap-save filters, real and complex taps, streamed in uneven
// calls: each variant against the scalar path and a long-double reference.
TEST_P(SimdVariant, FirFiltersAgreeWithTheScalarPath) {
  struct Case {
    int taps;
    bool complexTaps;
    bool realData;
    pxk::FirAlgorithm alg;
  } const cases[] = {
      {1, false, false, pxk::FirAlgorithm::Direct},  {5, false, false, pxk::FirAlgorithm::Direct},
      {16, true, false, pxk::FirAlgorithm::Direct},  {33, false, true, pxk::FirAlgorithm::Direct},
      {12, true, false, pxk::FirAlgorithm::Direct},  {65, true, false, pxk::FirAlgorithm::Fft},
      {200, false, true, pxk::FirAlgorithm::Fft},    {513, false, false, pxk::FirAlgorithm::Fft},
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.taps << " taps, complex " << c.complexTaps << ", real data "
                                    << c.realData);
    std::vector<c32> h(c.taps);
    for (c32& t : h) t = c32(u(rng), c.complexTaps ? u(rng) : 0.0f);
    const int n = 5000;
    std::vector<c32> x(n);
    for (c32& v : x) v = c32(u(rng), c.realData ? 0.0f : u(rng));

    // The path is forced before the filter is built, so SetTaps and every Filter call run under
    // the same variant. Taps and input are captured by reference, which gives both runs identical
    // data.
    auto run = [&](SimdPath p) {
      ForcedPath f(p);
      std::vector<c32> y(n);
      if (c.realData) {
        std::vector<float> xr(n), yr(n), hr(c.taps);
        for (int i = 0; i < n; ++i) xr[i] = x[i].real();
        for (int k = 0; k < c.taps; ++k) hr[k] = h[k].real();
        pxk::FirReal32 fir;
        EXPECT_TRUE(fir.SetTaps(hr.data(), c.taps, c.alg));
        // Call sizes run 1, 4, 13, 40, 121, 364, 92 and so on; the + 1 keeps a step from being
        // zero, and std::min cuts the last call to the samples left.
        for (int at = 0, step = 1; at < n; at += step, step = step * 3 % 1001 + 1)
          fir.Filter(xr.data() + at, yr.data() + at, std::min(step, n - at));
        for (int i = 0; i < n; ++i) y[i] = c32(yr[i], 0.0f);
      } else {
        pxk::FirComplex32 fir;
        EXPECT_TRUE(fir.SetTaps(h.data(), c.taps, c.alg));
        for (int at = 0, step = 1; at < n; at += step, step = step * 3 % 1001 + 1)
          fir.Filter(x.data() + at, y.data() + at, std::min(step, n - at));
      }
      return y;
    };
    const std::vector<c32> plain = run(SimdPath::Scalar);
    const std::vector<c32> got = run(GetParam());
    double hsum = 0;
    for (const c32& t : h) hsum += std::abs(t);
    for (int i = 0; i < n; ++i) {
      std::complex<long double> ref = 0;
      for (int k = 0; k < c.taps && k <= i; ++k)
        ref += std::complex<long double>(h[k].real(), h[k].imag()) *
               std::complex<long double>(x[i - k].real(), x[i - k].imag());
      // Scaled by the sum of tap magnitudes, which bounds how large an output can get. Checking
      // against the reference as well as the scalar run catches an error that both paths share.
      const double tol = 4e-6 * hsum * 2;
      ASSERT_NEAR(got[i].real(), plain[i].real(), tol) << i;
      ASSERT_NEAR(got[i].imag(), plain[i].imag(), tol) << i;
      ASSERT_NEAR(got[i].real(), static_cast<double>(ref.real()), tol) << i;
      ASSERT_NEAR(got[i].imag(), static_cast<double>(ref.imag()), tol) << i;
    }
  }
}

TEST(SimdPathHook, ForcingAndRestoring) {
  EXPECT_TRUE(pxk::CpuHasSimdPath(SimdPath::Scalar));
  const SimdPath best = pxk::ActiveSimdPath();
  // ActiveSimdPath reports a concrete variant and never the Best placeholder, so its result can be
  // compared with the forced paths below.
  EXPECT_NE(best, SimdPath::Best);
  {
    // The inner scope ends the guard before the next check, which relies on its destructor having
    // restored the default.
    ForcedPath f(SimdPath::Scalar);
    EXPECT_EQ(pxk::ActiveSimdPath(), SimdPath::Scalar);
  }
  EXPECT_EQ(pxk::ActiveSimdPath(), best);
  // A variant beyond this CPU runs the best one it has.
  ForcedPath f(SimdPath::Avx512);
  EXPECT_EQ(pxk::ActiveSimdPath(), pxk::CpuHasSimdPath(SimdPath::Avx512) ? SimdPath::Avx512 : best);
}

// Scalar is in the list too: its comparison with itself is trivial, but the checks against the
// independent references still apply to it.
INSTANTIATE_TEST_SUITE_P(Paths, SimdVariant,
                         ::testing::Values(SimdPath::Scalar, SimdPath::Sse, SimdPath::Avx2, SimdPath::Avx512),
                         [](const ::testing::TestParamInfo<SimdPath>& i) { return std::string(Name(i.param)); });

}  // namespace
