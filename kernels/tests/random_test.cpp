/*
 * Checks the pxk random generator and the Gaussian and uniform sources for repeatability,
 * distribution and refusal of bad parameters. The raw generator is held to fixed 64-bit outputs.
 * The sources are drawn from through Fill, mostly by way of the Draw helper, and their state
 * advances with each call, so the order of draws from one object matters. Seeds are fixed, which
 * makes the statistical checks give the same verdict on every run of a given build.
 */
#include "pxk/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Values of the published xoshiro256** with splitmix64 seeding, from a
// separate implementation: a seed gives these numbers on every platform.
TEST(Xoshiro256, ProducesThePublishedSequence) {
  struct Golden {
    std::uint32_t seed;
    std::uint64_t first[4];
  };
  const Golden cases[] = {
      {0, {0x99ec5f36cb75f2b4ULL, 0xbf6e1f784956452aULL, 0x1a5f849d4933e6e0ULL, 0x6aa594f1262d2d2cULL}},
      {19, {0xc6839776fa179b9aULL, 0x7bb6618ef14fd7afULL, 0x239a8e6cc7dc58d1ULL, 0x5b540fce40bdd738ULL}},
      {12345, {0xbe6a36374160d49bULL, 0x214aaa0637a688c6ULL, 0xf69d16de9954d388ULL, 0x0c60048c4e96e033ULL}},
  };
  for (const auto& c : cases) {
    pxk::Xoshiro256 r(c.seed);
    for (std::uint64_t v : c.first) EXPECT_EQ(r.Next(), v) << "seed " << c.seed;
  }
}

// Takes the source by reference, so a second Draw on the same object continues the sequence
// instead of repeating it. T selects the float or double form of Fill and cannot be deduced, so
// callers spell out both arguments.
template <typename Source, typename T>
std::vector<T> Draw(Source& s, int n) {
  std::vector<T> v(static_cast<std::size_t>(n));
  s.Fill(v.data(), n);
  return v;
}

TEST(RandomSources, SameSeedSameSequenceAndFillsContinue) {
  for (std::uint32_t seed : {0u, 1u, 19u, 0xFFFFFFFFu}) {
    pxk::GaussSource g1(0.0, 1.0, seed), g2(0.0, 1.0, seed), g3(0.0, 1.0, seed);
    const auto a = Draw<pxk::GaussSource, float>(g1, 20);
    const auto b = Draw<pxk::GaussSource, float>(g2, 20);
    EXPECT_EQ(a, b);
    // Two fills of 10 joined together must equal one fill of 20, so a source may not drop or
    // reorder numbers at a call boundary.
    auto c = Draw<pxk::GaussSource, float>(g3, 10);
    const auto d = Draw<pxk::GaussSource, float>(g3, 10);
    c.insert(c.end(), d.begin(), d.end());
    EXPECT_EQ(a, c);

    pxk::UniformSource u1(-2.0, 3.0, seed), u2(-2.0, 3.0, seed);
    auto e = Draw<pxk::UniformSource, double>(u1, 10);
    const auto f = Draw<pxk::UniformSource, double>(u1, 10);
    e.insert(e.end(), f.begin(), f.end());
    EXPECT_EQ(e, (Draw<pxk::UniformSource, double>(u2, 20)));
  }
  pxk::GaussSource x(0, 1, 1), y(0, 1, 2);
  EXPECT_NE((Draw<pxk::GaussSource, double>(x, 8)), (Draw<pxk::GaussSource, double>(y, 8)));
}

TEST(RandomSources, InitRestartsTheSequence) {
  pxk::GaussSource g(0, 1, 7);
  const auto a = Draw<pxk::GaussSource, double>(g, 5);
  // Five numbers have already been drawn, so equality below holds only if Init discards all
  // progress and not just the parameters.
  g.Init(0, 1, 7);
  EXPECT_EQ(a, (Draw<pxk::GaussSource, double>(g, 5)));
}

// Moments and tail masses of a million samples against the normal law; the
// tail masses catch a wrong ziggurat table or wedge test that the first two
// moments would miss.
TEST(GaussSource, MillionSamplesFollowTheNormalLaw) {
  const int n = 1000000;
  for (std::uint32_t seed : {0u, 19u}) {
    pxk::GaussSource g(0.0, 1.0, seed);
    std::vector<double> v(n);
    g.Fill(v.data(), n);
    long double s1 = 0, s2 = 0, s4 = 0;
    int beyond[4] = {0, 0, 0, 0};
    const double edge[4] = {1.0, 2.0, 3.0, 3.442619855899};
    for (double x : v) {
      s1 += x;
      s2 += x * x;
      s4 += x * x * x * x;
      for (int i = 0; i < 4; ++i) beyond[i] += std::fabs(x) > edge[i];
    }
    const double mean = static_cast<double>(s1 / n);
    // Variance about the sample mean, divided by n. It must be known before kurt, which divides
    // the fourth moment by its square and comes to 3 for a normal law.
    const double var = static_cast<double>(s2 / n) - mean * mean;
    const double kurt = static_cast<double>(s4 / n) / (var * var);
    // Five standard errors each.
    EXPECT_NEAR(mean, 0.0, 5.0 / std::sqrt(double(n)));
    EXPECT_NEAR(var, 1.0, 5.0 * std::sqrt(2.0 / n));
    EXPECT_NEAR(kurt, 3.0, 5.0 * std::sqrt(96.0 / n));
    for (int i = 0; i < 4; ++i) {
      // erfc(e / sqrt(2)) is the two-sided normal probability of |x| > e. For e = 1 it is about
      // 0.3173, and five binomial standard errors at a million samples allow about 0.0023 either
      // way.
      const double p = std::erfc(edge[i] / std::sqrt(2.0));
      EXPECT_NEAR(beyond[i] / double(n), p, 5.0 * std::sqrt(p * (1 - p) / n)) << "edge " << edge[i];
    }
  }
}

TEST(GaussSource, MeanAndDeviationScaleTheNumbers) {
  pxk::GaussSource a(0, 1, 3), b(5, 0.5, 3);
  const auto x = Draw<pxk::GaussSource, double>(a, 100);
  const auto y = Draw<pxk::GaussSource, double>(b, 100);
  // Equal seeds make the two sequences correspond number by number, so each y can be checked
  // against its own x.
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(y[i], 5 + 0.5 * x[i], 1e-12);
}

TEST(UniformSource, StaysInRangeWithUniformMoments) {
  const int n = 200000;
  pxk::UniformSource u(0.0, 2 * 3.14159265f, 42);
  std::vector<float> v(n);
  u.Fill(v.data(), n);
  double s = 0, s2 = 0;
  for (float x : v) {
    ASSERT_GE(x, 0.0f);
    // The upper end is excluded even after rounding to float, which is why the comparison uses the
    // same float expression as the constructor.
    ASSERT_LT(x, 2 * 3.14159265f);
    s += x;
    s2 += double(x) * x;
  }
  const double w = 2 * 3.14159265f;
  const double mean = s / n, var = s2 / n - mean * mean;
  // A uniform law of width w has variance w * w / 12, so the mean of n samples has standard error
  // w / sqrt(12 n). Five of those come to about 0.02 here. The 1 percent allowed on the variance
  // below is also about five standard errors.
  EXPECT_NEAR(mean, w / 2, 5 * w / std::sqrt(12.0 * n));
  EXPECT_NEAR(var, w * w / 12, 0.01 * w * w / 12);
}

TEST(RandomSources, NonFiniteParametersFillNothing) {
  const double inf = INFINITY, nan = std::nan("");
  // Each pair puts a NaN or an infinity in one of the two parameters. Both sources must then
  // report not ready and leave the nines in place.
  for (auto p : {std::pair<double, double>{nan, 1}, {0, nan}, {0, inf}, {-inf, 0}}) {
    pxk::GaussSource g(p.first, p.second, 1);
    pxk::UniformSource u(p.first, p.second, 1);
    EXPECT_FALSE(g.Ready());
    EXPECT_FALSE(u.Ready());
    float f[3] = {9, 9, 9};
    double d[3] = {9, 9, 9};
    g.Fill(f, 3);
    u.Fill(d, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f[i], 9.0f);
      EXPECT_EQ(d[i], 9.0);
    }
  }
  // A default-constructed source has no state either.
  pxk::GaussSource empty;
  float f = 4;
  empty.Fill(&f, 1);
  EXPECT_EQ(f, 4.0f);
}

}  // namespace
