/*
 * Tests the pxk::Dft transforms against a direct long double summation and against properties with
 * known answers. Random input is transformed by both routes for each normalisation and several
 * buffer layouts, and the results are compared bin by bin. Further tests cover the round trip, the
 * inert state left by a refused Init, and several threads that create and run transforms at once.
 */
#include "pxk/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace {

using cld = std::complex<long double>;

template <typename R>
std::vector<std::complex<R>> Random(int n, unsigned seed) {
  // A fixed seed makes the input repeatable, so a failing size fails again on the next run.
  std::mt19937 g(seed);
  std::uniform_real_distribution<R> d(-1, 1);
  std::vector<std::complex<R>> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = std::complex<R>(d(g), d(g));
  return v;
}

// X[k] = scale * sum_n x[n] exp(sign j 2 pi k n / N), in long double with a
// table of the N roots of unity.
template <typename R>
std::vector<cld> NaiveDft(const std::vector<std::complex<R>>& x, int sign, long double scale) {
  const std::size_t n = x.size();
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<cld> w(n);
  for (std::size_t m = 0; m < n; ++m) {
    const long double ang = sign * 2 * pi * static_cast<long double>(m) / static_cast<long double>(n);
    w[m] = cld(std::cos(ang), std::sin(ang));
  }
  std::vector<cld> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    cld a = 0;
    // The roots repeat every n steps, so the exponent can be reduced modulo n and looked up: k =
    // 3, i = 6, n = 8 gives 18 % 8 = 2. This avoids a sine and cosine of large angles for each
    // term.
    for (std::size_t i = 0; i < n; ++i) a += cld(x[i].real(), x[i].imag()) * w[(k * i) % n];
    out[k] = a * scale;
  }
  return out;
}

struct Scales {
  long double fwd, inv;
};

// In the three dividing modes fwd times inv is 1/N, which is what makes a forward and inverse pair
// restore its input. Without division both are 1 and the pair multiplies by N.
Scales ScalesFor(int norm, int n) {
  const long double N = n;
  switch (norm) {
    case pxk::kFftDivForward: return {1 / N, 1};
    case pxk::kFftDivInverse: return {1, 1 / N};
    case pxk::kFftDivSqrt: return {1 / std::sqrt(N), 1 / std::sqrt(N)};
    default: return {1, 1};
  }
}

enum class Placement { OutOfPlace, InPlace, Offsets, Overlapping };

template <typename R>
void CheckAgainstNaive(int n, int norm, Placement where, double tol) {
  SCOPED_TRACE(::testing::Message() << "n=" << n << " norm=" << norm << " placement=" << static_cast<int>(where));
  using C = std::complex<R>;
  pxk::Dft<R> dft;
  // One Init serves both directions below, so the loop also shows that a forward run does not
  // disturb the inverse.
  ASSERT_TRUE(dft.Init(n, norm));
  const auto x = Random<R>(n, 11u + static_cast<unsigned>(n));
  const Scales sc = ScalesFor(norm, n);
  for (int dir : {-1, +1}) {
    // The reference is computed from x, which stays intact; the transform only sees a copy in a or
    // b, so in-place runs cannot corrupt the expected values.
    const auto ref = NaiveDft(x, dir, dir < 0 ? sc.fwd : sc.inv);
    // Buffers with room on both sides so that offsets (including one that
    // breaks SIMD alignment) and overlapping ranges are possible.
    std::vector<C> a(static_cast<std::size_t>(n) + 8), b(static_cast<std::size_t>(n) + 8);
    const C* src = nullptr;
    C* dst = nullptr;
    switch (where) {
      case Placement::OutOfPlace:
        std::copy(x.begin(), x.end(), a.begin());
        src = a.data();
        dst = b.data();
        break;
      case Placement::InPlace:
        std::copy(x.begin(), x.end(), a.begin());
        src = dst = a.data();
        break;
      // Different offsets for source and destination, both within the eight spare elements, catch
      // code that expects the alignment of the start of a buffer.
      case Placement::Offsets:
        std::copy(x.begin(), x.end(), a.begin() + 3);
        src = a.data() + 3;
        dst = b.data() + 5;
        break;
      // Source and destination are one element apart in the same buffer, so for n > 1 writing a
      // result early would destroy input not yet read. The last element written is n + 1, inside
      // the spare room.
      case Placement::Overlapping:
        std::copy(x.begin(), x.end(), a.begin() + 1);
        src = a.data() + 1;
        dst = a.data() + 2;
        break;
    }
    if (dir < 0)
      dft.Forward(src, dst);
    else
      dft.Inverse(src, dst);
    for (int k = 0; k < n; ++k) {
      // ASSERT stops at the first wrong bin, which avoids a flood of messages for one bad
      // transform.
      ASSERT_NEAR(dst[k].real(), static_cast<double>(ref[k].real()), tol) << "bin " << k << " dir " << dir;
      ASSERT_NEAR(dst[k].imag(), static_cast<double>(ref[k].imag()), tol) << "bin " << k << " dir " << dir;
    }
  }
}

TEST(Dft, MatchesNaiveTransformForEveryNormalisationAndPlacement) {
  for (int n : {1, 2, 3, 5, 8, 12, 64, 100, 256, 1024}) {
    for (int norm : {pxk::kFftDivForward, pxk::kFftDivInverse, pxk::kFftDivSqrt, pxk::kFftNoDiv}) {
      for (auto where : {Placement::OutOfPlace, Placement::InPlace, Placement::Offsets, Placement::Overlapping}) {
        // Rounding grows like log n times the unscaled magnitude sqrt(n).
        const double mag = norm == pxk::kFftNoDiv ? std::sqrt(double(n)) * 2 : 2.0;
        // For n = 1024 without division mag is 64 and the log factor 11, so the float tolerance is
        // about 2.1e-3; with a dividing mode it is 6.6e-5.
        CheckAgainstNaive<float>(n, norm, where, 3e-6 * mag * (1 + std::log2(double(n))));
        CheckAgainstNaive<double>(n, norm, where, 1e-13 * mag * (1 + std::log2(double(n))));
      }
    }
  }
}

TEST(Dft, RoundTripRestoresInputForEachPairOfScalings) {
  const int n = 48;
  const auto x = Random<double>(n, 5);
  // kFftNoDiv is left out because its round trip would return the input multiplied by 48.
  for (int norm : {pxk::kFftDivForward, pxk::kFftDivInverse, pxk::kFftDivSqrt}) {
    pxk::Dft64 d(n, norm);
    std::vector<std::complex<double>> y(n), z(n);
    d.Forward(x.data(), y.data());
    d.Inverse(y.data(), z.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(std::abs(z[i] - x[i]), 0.0, 1e-14);
  }
}

TEST(Dft, RefusedSizesAndFlagsLeaveAnEmptyObject) {
  pxk::Dft32 d;
  EXPECT_FALSE(d.Init(0, pxk::kFftNoDiv));
  EXPECT_FALSE(d.Init(-8, pxk::kFftNoDiv));
  // The size is valid here, so the refusal has to come from the flag value.
  EXPECT_FALSE(d.Init(64, 3));
  EXPECT_FALSE(d.Ready());
  std::vector<c32> x(64, c32(1, 0)), y(64, c32(7, 7));
  // Running an object that is not ready must do nothing; the marker 7 + 7i in y shows whether
  // output was written.
  d.Forward(x.data(), y.data());
  d.Inverse(x.data(), y.data());
  EXPECT_EQ(y[0], c32(7, 7));
}

// Editors plan on the GUI thread while transmit loops plan on the output
// thread: concurrent planning and execution must give the right answers
// (the sanitizer builds also watch for races here).
TEST(Dft, ConcurrentPlanningAndExecution) {
  std::vector<std::thread> threads;
  // One counter per thread, in a vector that is not resized, so the threads need no lock. Checks
  // are made on the main thread afterwards.
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &failures] {
      for (int rep = 0; rep < 20; ++rep) {
        // Sizes run from 16 to 256 and shift with t and rep, so threads mix different sizes;
        // threads 0 and 5 share the same size on every repetition and so plan it side by side.
        const int n = 16 << ((t + rep) % 5);
        pxk::Dft32 d(n, pxk::kFftDivForward);
        std::vector<c32> x(static_cast<std::size_t>(n), c32(1, 0)), y(static_cast<std::size_t>(n));
        d.Forward(x.data(), y.data());
        // A constant input of 1 has a known spectrum: bin 0 is n divided by n, which is 1, and all
        // other bins are 0. No reference transform is needed inside the threads.
        if (std::abs(y[0] - c32(1, 0)) > 1e-5f) ++failures[static_cast<std::size_t>(t)];
        for (int k = 1; k < n; ++k)
          if (std::abs(y[static_cast<std::size_t>(k)]) > 1e-5f) ++failures[static_cast<std::size_t>(t)];
      }
    });
  }
  // Joining first is what makes reading the counters below free of races.
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
