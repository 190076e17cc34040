// Kernel forms that the application's DSP layer does not pass through, and
// the kernels' own guarantees (refusals, NaN handling, extreme magnitudes).
#include "pxk/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "pxk/tone.h"

namespace {

using LD = long double;
using CL = std::complex<long double>;

// The complex products are plain a * b with no conjugation, and the reference sums are built the
// same way. Besides each sum, the magnitudes of its products are added up, because random signs
// can cancel and leave a result too small to scale a tolerance by.
TEST(PxkDotProd, MatchesReferenceForAllTypes) {
  std::mt19937 g(21);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {1, 7, 1023, 4097}) {
    std::vector<float> fa(n), fb(n);
    std::vector<double> da(n), db(n);
    std::vector<c32> ca(n), cb(n);
    std::vector<c64> za(n), zb(n);
    LD fr = 0, dr = 0, absF = 0, absD = 0;
    CL cr = 0, zr = 0;
    LD absC = 0, absZ = 0;
    for (int i = 0; i < n; ++i) {
      fa[i] = static_cast<float>(u(g));
      fb[i] = static_cast<float>(u(g));
      da[i] = u(g);
      db[i] = u(g);
      ca[i] = c32(static_cast<float>(u(g)), static_cast<float>(u(g)));
      cb[i] = c32(static_cast<float>(u(g)), static_cast<float>(u(g)));
      za[i] = c64(u(g), u(g));
      zb[i] = c64(u(g), u(g));
      fr += static_cast<LD>(fa[i]) * fb[i];
      absF += std::fabs(static_cast<LD>(fa[i]) * fb[i]);
      dr += static_cast<LD>(da[i]) * db[i];
      absD += std::fabs(static_cast<LD>(da[i]) * db[i]);
      cr += CL(ca[i].real(), ca[i].imag()) * CL(cb[i].real(), cb[i].imag());
      absC += std::abs(ca[i]) * std::abs(cb[i]);
      zr += CL(za[i].real(), za[i].imag()) * CL(zb[i].real(), zb[i].imag());
      absZ += std::abs(za[i]) * std::abs(zb[i]);
    }
    // Single precision accumulates in double: only the final rounding and
    // the products' own errors remain.
    EXPECT_NEAR(pxk::DotProd(fa.data(), fb.data(), n), static_cast<double>(fr), 1e-7 * (std::fabs(fr) + 1e-3 * absF) + 1e-30);
    // Here the error is measured against the sum of magnitudes alone, since double has no wider
    // accumulator implied and cancellation can make the relative error of the result large.
    EXPECT_NEAR(pxk::DotProd(da.data(), db.data(), n), static_cast<double>(dr), 1e-15 * static_cast<double>(absD));
    const c32 c = pxk::DotProd(ca.data(), cb.data(), n);
    // The 1e-3 share of absC keeps the bound from collapsing when the complex sum happens to land
    // near zero.
    EXPECT_LT(std::abs(CL(c.real(), c.imag()) - cr), 2e-7L * (std::abs(cr) + 1e-3L * absC)) << n;
    const c64 z = pxk::DotProd(za.data(), zb.data(), n);
    EXPECT_LT(std::abs(CL(z.real(), z.imag()) - zr), 1e-15L * absZ) << n;
  }
  const float one = 1;
  // A count of zero gives 0, although both pointers are valid and the values are not zero.
  EXPECT_EQ(pxk::DotProd(&one, &one, 0), 0.0f);
}

TEST(PxkDivide, ComplexExtremeMagnitudes) {
  // In the first case |b|^2 would be 2e400, past the double range, though the quotient is just
  // 1e-200. In the second it would underflow to zero, while the true quotient is 0.1 + 0.7i. A
  // division that forms |b|^2 without scaling fails on these.
  struct Case {
    c64 a, b;
  };
  // Operands whose |b|^2 overflows or underflows in the element's precision.
  const Case cases[] = {
      {{1, 1}, {1e200, 1e200}}, {{1e-200, 2e-200}, {3e-200, -1e-200}}, {{1e300, -1e300}, {1e300, 1e-300}},
      {{3, 4}, {0, 2}},         {{3, 4}, {2, 0}},                      {{-1e150, 5}, {1e-160, 1e160}},
  };
  for (const Case& c : cases) {
    c64 out;
    pxk::Div(&c.a, &c.b, &out, 1);
    const CL ref = CL(c.a.real(), c.a.imag()) / CL(c.b.real(), c.b.imag());
    EXPECT_LT(std::abs(CL(out.real(), out.imag()) - ref), 4e-16L * std::abs(ref)) << c.a << " / " << c.b;
    // DivC takes one divisor for the whole array where Div takes one per element; for a single
    // element both must meet the same bound.
    pxk::DivC(&c.a, c.b, &out, 1);
    EXPECT_LT(std::abs(CL(out.real(), out.imag()) - ref), 4e-16L * std::abs(ref)) << c.a << " / " << c.b;
  }
  const c32 fa[] = {{1, 1}, {1e-30f, 2e-30f}, {3, 4}};
  // The same hazards in float: 1e30 squared is beyond its range and 1e-30 squared vanishes. The
  // last pair is an ordinary one, (3 + 4i) / 2i = 2 - 1.5i.
  const c32 fb[] = {{1e30f, 1e30f}, {3e-30f, -1e-30f}, {0, 2}};
  for (int i = 0; i < 3; ++i) {
    c32 out, outC;
    pxk::Div(&fa[i], &fb[i], &out, 1);
    pxk::DivC(&fa[i], fb[i], &outC, 1);
    const CL ref = CL(fa[i].real(), fa[i].imag()) / CL(fb[i].real(), fb[i].imag());
    EXPECT_LT(std::abs(CL(out.real(), out.imag()) - ref), 2e-7L * std::abs(ref)) << i;
    EXPECT_LT(std::abs(CL(outC.real(), outC.imag()) - ref), 2e-7L * std::abs(ref)) << i;
  }
}

TEST(PxkExtremes, NaNIsSkippedAndEmptyGivesDefaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float v[] = {nan, 3, -2, nan, 5, -2};
  // The minimum -2 occurs at indices 2 and 5, and the first one is reported. The NaN at index 0
  // must not become the starting value, as comparisons with it would then all be false.
  EXPECT_EQ(pxk::MinIndex(v, 6), 2);
  EXPECT_EQ(pxk::MaxIndex(v, 6), 4);
  EXPECT_EQ(pxk::Min(v, 6), -2);
  EXPECT_EQ(pxk::Max(v, 6), 5);
  EXPECT_EQ(pxk::MaxAbs(v, 6), 5);
  const float allNan[] = {nan, nan};
  // With nothing comparable, index functions return -1 and value functions return 0. Empty and
  // negative counts behave the same way, so a 0 from Min or Max does not prove that a zero was
  // present.
  EXPECT_EQ(pxk::MinIndex(allNan, 2), -1);
  EXPECT_EQ(pxk::Max(allNan, 2), 0.0f);
  EXPECT_EQ(pxk::MaxIndex(v, 0), -1);
  EXPECT_EQ(pxk::Min(v, 0), 0.0f);
  EXPECT_EQ(pxk::MaxAbs(v, -1), 0.0f);
  const double d[] = {-9, 4, 8.5};
  EXPECT_EQ(pxk::MaxAbs(d, 3), 9.0);
  EXPECT_EQ(pxk::Min(d, 3), -9.0);
}

TEST(PxkStdDev, DoubleMatchesSampleDeviation) {
  const double v[] = {2, 4, 4, 4, 5, 5, 7, 9};
  // The mean is 5 and the squared deviations add up to 32, divided by n - 1 = 7. One sample would
  // make that divisor zero, so counts below two give 0.
  EXPECT_NEAR(pxk::StdDev(v, 8), std::sqrt(32.0 / 7), 1e-15);
  EXPECT_EQ(pxk::StdDev(v, 1), 0.0);
  EXPECT_EQ(pxk::StdDev(v, 0), 0.0);
}

TEST(PxkSinCos, DoubleMatchesLibm) {
  std::vector<double> x = {0, 1e-300, 0.5, -3, 100, 1e6};
  std::vector<double> s(x.size()), c(x.size());
  pxk::SinCos(x.data(), s.data(), c.data(), static_cast<int>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Exact equality, with no tolerance: the double form has to return the same values as std::sin
    // and std::cos, from a tiny argument up to 1e6.
    EXPECT_EQ(s[i], std::sin(x[i]));
    EXPECT_EQ(c[i], std::cos(x[i]));
  }
}

TEST(PxkWindow, HannDoubleMatchesDefinitionAndNeedsThreePoints) {
  for (int n : {3, 8, 1023}) {
    // The window is multiplied into the array in place, so starting from ones leaves the window
    // itself. With n - 1 in the denominator both ends reach zero; three points give 0, 1, 0.
    std::vector<double> w(n, 1.0);
    pxk::WinHann_I(w.data(), n);
    EXPECT_EQ(w.front(), 0.0);
    EXPECT_NEAR(w.back(), 0.0, 1e-16);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(w[i], 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)), 1e-15);
  }
  double two[2] = {3, 3};
  // Two points would both be end points and be wiped to zero, so the call leaves such a short
  // array as it was.
  pxk::WinHann_I(two, 2);
  EXPECT_EQ(two[0], 3.0);
}

TEST(PxkTone, ReportsRefusal) {
  c32 d[4];
  float ph = 0;
  // The fourth argument is the frequency in cycles per sample. The complex form refuses 1.0 and
  // the real form already refuses 0.5, while 0.49 is still accepted.
  EXPECT_TRUE(pxk::Tone(d, 4, 1.0f, 0.25f, &ph));
  EXPECT_FALSE(pxk::Tone(d, 4, 1.0f, 1.0f, &ph));
  float r[4];
  EXPECT_FALSE(pxk::Tone(r, 4, 1.0f, 0.5f, &ph));
  EXPECT_TRUE(pxk::Tone(r, 4, 1.0f, 0.49f, &ph));
  EXPECT_FALSE(pxk::Tone(static_cast<float*>(nullptr), 4, 1.0f, 0.1f, &ph));
}

TEST(PxkTone, LongToneKeepsDoublePrecisionPhase) {
  // Far into a long tone, f k is large; the phase must still be exact to a
  // few ulps of one cycle. f has 46 significant bits, so f k is not exact in
  // double; the reference splits k into two 10-bit halves whose products
  // with f are exact in long double.
  const int n = 1 << 20;
  std::vector<c64> d(n);
  double ph = 0.3;
  // Rounds the frequency to a multiple of 2^-46, which limits its significant bits so that the
  // split products in the reference stay exact.
  const double f = std::ldexp(std::round(std::ldexp(0.3183098861837907, 46)), -46);
  ASSERT_TRUE(pxk::Tone(d.data(), n, 1.0, f, &ph));
  const LD twoPi = 2 * 3.14159265358979323846264338327950288L;
  for (int k : {n - 1, n - 64, n - 1000, n / 2 + 17, 777777}) {
    // k is split as (k >> 10) * 1024 + (k & 1023); 777777 becomes 759 * 1024 + 561. Whole cycles
    // are dropped from each part before they are added, so no precision is spent on turns that do
    // not affect the angle.
    const LD hi = std::fmod(static_cast<LD>(f) * (k >> 10) * 1024, 1.0L);
    const LD lo = std::fmod(static_cast<LD>(f) * (k & 1023), 1.0L);
    const LD a = twoPi * std::fmod(hi + lo, 1.0L) + 0.3L;
    EXPECT_LT(std::abs(CL(d[k].real(), d[k].imag()) - std::polar(1.0L, a)), 1e-14L) << k;
  }
  // n is 2^20, so its low ten bits are zero and the second partial product is not needed.
  const LD hi = std::fmod(static_cast<LD>(f) * (n >> 10) * 1024, 1.0L);
  // The phase handed back belongs to sample n, the one after the last written, reduced to less
  // than one turn. A following call can continue the tone from it without a jump.
  const LD next = std::fmod(twoPi * std::fmod(hi, 1.0L) + 0.3L, twoPi);
  EXPECT_NEAR(ph, static_cast<double>(next), 1e-14);
}

TEST(PxkConvert, FloatToShortKeepsRoundingModeTiesToEven) {
  // Both the wide and the scalar path: 8 values and a tail of 3.
  const float in[11] = {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 32766.5f, -32767.5f, 0.5f, 1.5f, 2.5f};
  // Halves go to the even neighbour: 0.5 to 0, 1.5 and 2.5 both to 2, 32766.5 to 32766 and
  // -32767.5 to -32768. Rounding halves away from zero would give 1, 2 and 3 for the first three.
  const short expect[11] = {0, 2, 2, 0, -2, -2, 32766, -32768, 0, 2, 2};
  short out[11];
  pxk::Convert(in, out, 11, 0);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(out[i], expect[i]) << i;
}

}  // namespace
