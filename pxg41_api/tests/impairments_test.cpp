/*
 * Checks a stage that multiplies samples by one cyclic vector and adds another. The two vectors
 * have their own lengths and positions, and a position carries over from one Impair call to the
 * next, so splitting a stream into blocks must not change the result. The tests also fix what
 * replacing, refusing or clearing a vector does to that state.
 */
#include "impairments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

// The samples differ from each other, so a wrong index into a vector shows up in the result.
std::vector<c32> Ramp(int n, float base) {
  std::vector<c32> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = c32(base + i, -base - 0.5f * i);
  return v;
}

TEST(Impairments, ThreeSampleVectorOverTwoBlocksOfTwo) {
  Impairments imp;
  const c32 v[3] = {{2, 0}, {0, 1}, {-1, 0}};
  ASSERT_TRUE(imp.SetMul(v, 3));
  std::vector<c32> a(2, c32(1, 1)), b(2, c32(1, 1));
  imp.Impair(a.data(), 2);
  imp.Impair(b.data(), 2);
  EXPECT_EQ(a[0], c32(2, 2));
  EXPECT_EQ(a[1], c32(-1, 1));
  // The third element, -1, falls on the second block; b[1] then wraps round to the first, 2.
  EXPECT_EQ(b[0], c32(-1, -1));
  EXPECT_EQ(b[1], c32(2, 2));
}

TEST(Impairments, AnyPartitionGivesTheCyclicVectors) {
  std::mt19937 rng(3);
  // Covers a vector of one, lengths that do not divide each other and, with 1000, one longer than
  // the largest block of 400.
  for (int lm : {1, 3, 17, 1000}) {
    for (int la : {1, 5, 64}) {
      SCOPED_TRACE(testing::Message() << lm << " " << la);
      Impairments imp;
      const auto mv = Ramp(lm, 0.25f), av = Ramp(la, -3.0f);
      imp.SetMul(mv.data(), lm);
      imp.SetAdd(av.data(), la);
      const int total = 5000;
      const auto x = Ramp(total, 0.001f);
      std::vector<c32> y = x;
      std::uniform_int_distribution<int> len(1, 400);
      for (int pos = 0; pos < total;) {
        const int c = std::min(total - pos, len(rng));
        imp.Impair(y.data() + pos, c);
        pos += c;
      }
      for (int i = 0; i < total; ++i) {
        const std::complex<double> ref = std::complex<double>(x[i]) * std::complex<double>(mv[i % lm]) +
                                         std::complex<double>(av[i % la]);
        ASSERT_LE(std::abs(std::complex<double>(y[i]) - ref), 1e-6 * (1.0 + std::abs(ref))) << i;
      }
    }
  }
}

TEST(Impairments, EmptyVectorsAndIgnoredCalls) {
  Impairments imp;
  auto x = Ramp(10, 1.0f);
  const auto orig = x;
  imp.Impair(x.data(), 10);
  EXPECT_EQ(x, orig);
  const c32 one[1] = {{5, 0}};
  imp.SetAdd(one, 1);
  // A zero length or a null pointer reports success yet keeps the old vector.
  EXPECT_TRUE(imp.SetAdd(one, 0));
  EXPECT_TRUE(imp.SetAdd(nullptr, 4));
  EXPECT_EQ(imp.AddSize(), 1);
  imp.Impair(nullptr, 10);
  imp.Impair(x.data(), 0);
  imp.Impair(x.data(), -3);
  EXPECT_EQ(x, orig);
  imp.Impair(x.data(), 2);
  EXPECT_EQ(x[0], orig[0] + c32(5, 0));
  imp.Clear();
  EXPECT_EQ(imp.AddSize(), 0);
  EXPECT_EQ(imp.AddPosition(), 0);
}

TEST(Impairments, ShorterVectorRestartsPastItsEnd) {
  Impairments imp;
  const auto longer = Ramp(10, 1.0f);
  imp.SetAdd(longer.data(), 10);
  std::vector<c32> x(7, c32(0, 0));
  imp.Impair(x.data(), 7);
  EXPECT_EQ(imp.AddPosition(), 7);
  const auto shorter = Ramp(4, 100.0f);
  imp.SetAdd(shorter.data(), 4);
  // Position 7 does not exist in a vector of 4, so it goes back to 0.
  EXPECT_EQ(imp.AddPosition(), 0);
  std::vector<c32> y(5, c32(0, 0));
  imp.Impair(y.data(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(y[i], shorter[i % 4]);
  // A position inside the new vector is kept.
  imp.SetAdd(longer.data(), 10);
  // Five samples through a vector of 4 left the position at 5 - 4 = 1.
  EXPECT_EQ(imp.AddPosition(), 1);
  std::vector<c32> z(1, c32(0, 0));
  imp.Impair(z.data(), 1);
  EXPECT_EQ(z[0], longer[1]);
}

TEST(Impairments, NonFiniteVectorsAreRefused) {
  Impairments imp;
  const auto good = Ramp(3, 1.0f);
  imp.SetMul(good.data(), 3);
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    std::vector<c32> v = Ramp(3, 2.0f);
    v[1] = c32(1.0f, bad);
    EXPECT_FALSE(imp.SetMul(v.data(), 3));
    EXPECT_FALSE(imp.SetAdd(v.data(), 3));
  }
  // Refusal leaves the earlier state alone: the good multiplier stays and no adder appears.
  EXPECT_EQ(imp.MulSize(), 3);
  EXPECT_EQ(imp.AddSize(), 0);
  std::vector<c32> x(3, c32(1, 0));
  imp.Impair(x.data(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(x[i], good[i]);
}

}  // namespace
