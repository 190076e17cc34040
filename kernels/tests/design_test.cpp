/*
 * Checks pxk::LowpassTaps from independent directions. A long double reference, built from a
 * window function and a sinc, is compared over a grid of windows, lengths, cutoffs and
 * normalisation settings, and stored coefficients give a second opinion that does not share the
 * reference's formulas. The remaining tests cover the edges: refused arguments must not touch the
 * output, and a window that is zero everywhere must not cause a division by its zero sum.
 */
#include "pxk/design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The closed form written out independently: h[k] = 2 fc sinc(2 fc t) w(k),
// t = k - (n - 1) / 2, with the textbook symmetric windows.
long double RefWindow(int w, int k, int n) {
  // With one point m would be zero and the window formulas would divide by it.
  if (n == 1) return 1;
  const long double pi = 3.141592653589793238462643383279502884L;
  const long double m = n - 1;
  // The tests cast the same integer to pxk::Window, so these case labels have to follow the
  // numeric values of that enum.
  switch (w) {
    // A triangle reaching zero at both ends: n = 5 gives 0, 0.5, 1, 0.5, 0.
    case 0: return 1 - std::fabs((2.0L * k - m) / m);
    case 1: return 0.42L - 0.5L * std::cos(2 * pi * k / m) + 0.08L * std::cos(4 * pi * k / m);
    case 2: return 0.54L - 0.46L * std::cos(2 * pi * k / m);
    case 3: return 0.5L - 0.5L * std::cos(2 * pi * k / m);
    default: return 1;
  }
}

std::vector<long double> RefTaps(int n, long double fc, int w, bool normalise) {
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<long double> h(static_cast<std::size_t>(n));
  long double sum = 0;
  for (int k = 0; k < n; ++k) {
    // The long double divisor keeps the half step for even lengths: n = 4 gives t = -1.5, -0.5,
    // 0.5, 1.5. An integer division would shift the filter off centre.
    const long double t = k - (n - 1) / 2.0L;
    // Only the middle tap of an odd length has t = 0, where the quotient would be 0/0 and its
    // limit 1 is used.
    const long double s = t == 0 ? 1 : std::sin(2 * pi * fc * t) / (2 * pi * fc * t);
    h[static_cast<std::size_t>(k)] = 2 * fc * s * RefWindow(w, k, n);
    sum += h[static_cast<std::size_t>(k)];
  }
  // Taps that add up to zero cannot be scaled to unit sum, so they are left alone.
  if (normalise && sum != 0)
    for (auto& v : h) v /= sum;
  return h;
}

TEST(LowpassTaps, MatchClosedFormForEveryWindowLengthAndCutoff) {
  for (int w = 0; w <= 4; ++w) {
    // Lengths include the single tap, the two-point case and both parities, since even lengths
    // have no tap at t = 0.
    for (int n : {1, 2, 3, 5, 16, 33, 65, 129}) {
      for (double fc : {0.01, 0.1, 1.0 / 12, 0.25, 0.4, 0.47, 0.499}) {
        for (bool norm : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "w=" << w << " n=" << n << " fc=" << fc << " norm=" << norm);
          std::vector<double> d(static_cast<std::size_t>(n));
          std::vector<float> f(static_cast<std::size_t>(n));
          ASSERT_TRUE(pxk::LowpassTaps(d.data(), n, fc, static_cast<pxk::Window>(w), norm));
          ASSERT_TRUE(pxk::LowpassTaps(f.data(), n, fc, static_cast<pxk::Window>(w), norm));
          const auto ref = RefTaps(n, fc, w, norm);
          long double sum = 0;
          for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(d[k], static_cast<double>(ref[k]), 1e-14);
            // Exact equality on purpose: the float overload has to return the double result
            // rounded once, which a separate single-precision calculation would not reliably
            // match.
            EXPECT_EQ(f[k], static_cast<float>(d[k]));
            sum += d[k];
          }
          // Two-point windows with zero ends leave nothing to normalise, so unit gain is only
          // expected for a nonzero sum.
          if (norm && sum != 0) {
            EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-14);
          }
        }
      }
    }
  }
}

// Cross-check with scipy.signal.firwin (Debian python3-scipy 1.10), whose
// cutoff is relative to Nyquist: firwin(n, 2 fc, window=...).
TEST(LowpassTaps, AgreeWithScipyFirwin) {
  struct Case {
    int n;
    double fc;
    pxk::Window w;
    std::vector<double> taps;
  };
  const std::vector<Case> cases = {
      // firwin(16, 0.94, window='hamming')
      {16, 0.47, pxk::Window::Hamming,
       {-0.0005312867313997453, 0.0019872980796585868, -0.006842586578560514, 0.01861587057421597,
        -0.04227180123505743, 0.08737745787900969, -0.18592844720189805, 0.6275934952140315,
        0.6275934952140315, -0.18592844720189805, 0.0873774578790097, -0.04227180123505745,
        0.01861587057421597, -0.006842586578560519, 0.0019872980796585876, -0.0005312867313997453}},
      // firwin(9, 0.5, window='blackman')
      {9, 0.25, pxk::Window::Blackman,
       {2.7647317044902023e-34, -0.007206152757970343, 6.773477102722081e-18, 0.2516762231586531,
        0.5110598591986345, 0.2516762231586531, 6.773477102722081e-18, -0.007206152757970343,
        2.7647317044902023e-34}},
      // firwin(7, 0.2, window='hann')
      {7, 0.1, pxk::Window::Hann,
       {0.0, 0.06801965254190823, 0.2522307430431448, 0.35949920882989383, 0.2522307430431449,
        0.06801965254190834, 0.0}},
      // firwin(6, 0.6, window='bartlett')
      {6, 0.3, pxk::Window::Bartlett,
       {-0.0, 0.029925418795460346, 0.4700745812045397, 0.4700745812045397, 0.029925418795460335, -0.0}},
      // firwin(5, 0.3, window='boxcar')
      {5, 0.15, pxk::Window::Rectangular,
       {0.1354176303492773, 0.2303862334434609, 0.26839227241452357, 0.2303862334434609,
        0.1354176303492773}},
  };
  for (const auto& c : cases) {
    std::vector<double> d(static_cast<std::size_t>(c.n));
    // firwin scales its taps to unit gain at zero frequency by default, hence normalisation is on.
    // The cutoff passed is half of firwin's: 0.94 there is 0.47 here.
    ASSERT_TRUE(pxk::LowpassTaps(d.data(), c.n, c.fc, c.w, true));
    for (int k = 0; k < c.n; ++k) EXPECT_NEAR(d[k], c.taps[static_cast<std::size_t>(k)], 1e-12) << "n=" << c.n << " k=" << k;
  }
}

TEST(LowpassTaps, RefusedArgumentsLeaveTapsUntouched) {
  const double nan = std::nan("");
  // The window is kept as an int so that the table can hold values such as 5 and -1, outside the
  // range 0 to 4 used above.
  struct Bad {
    int n;
    double fc;
    int w;
  };
  // Each entry spoils one argument and keeps the others valid, so a missing check cannot hide
  // behind another. Both cutoff limits, 0 and 0.5, are themselves refused.
  for (const Bad b : {Bad{0, 0.25, 1}, Bad{-3, 0.25, 1}, Bad{8, 0.0, 1}, Bad{8, 0.5, 1}, Bad{8, -0.1, 1},
                      Bad{8, nan, 1}, Bad{8, 0.25, 5}, Bad{8, 0.25, -1}}) {
    // The buffer has eight elements whatever b.n says, filled with a marker value that would
    // reveal a partial write before the refusal.
    std::vector<double> d(8, 42.0);
    EXPECT_FALSE(pxk::LowpassTaps(d.data(), b.n, b.fc, static_cast<pxk::Window>(b.w), true));
    for (double v : d) EXPECT_EQ(v, 42.0);
  }
  // The cast selects the double overload; a bare nullptr would fit the float one equally well.
  EXPECT_FALSE(pxk::LowpassTaps(static_cast<double*>(nullptr), 8, 0.25, pxk::Window::Hann, true));
}

TEST(LowpassTaps, VanishingWindowIsNotTurnedIntoNaN) {
  // Two-point Hann and Bartlett windows are zero at both points.
  for (auto w : {pxk::Window::Hann, pxk::Window::Bartlett}) {
    // Left uninitialised, so the zeros expected below have to come from the call, which must
    // succeed rather than refuse.
    double d[2];
    ASSERT_TRUE(pxk::LowpassTaps(d, 2, 0.25, w, true));
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 0.0);
  }
}

}  // namespace
