/*
 * Checks the I/Q imbalance correction against its 2x2 matrix, computed here in double, and against
 * its practical effect, a tone losing its mirror image. Each test sets gain and phase with
 * SetImbalance, then passes samples through Adjust into a second buffer or through Adjust_I in
 * place. Refused parameters are covered too: after them the samples must pass unchanged.
 */
#include "imbalance_correct_single.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "pxk/fft.h"

namespace {

TEST(ImbalanceSingle, IdentityAndGainOnly) {
  ImbalanceCorrectSingle c;
  std::vector<c32> x = {{1, 2}, {-3, 4}, {0.5f, -0.25f}};
  std::vector<c32> y(3);
  c.SetImbalance(1.0f, 0.0f);
  c.Adjust(x.data(), y.data(), 3);
  EXPECT_EQ(y, x);
  c.SetImbalance(2.0f, 0.0f);
  c.Adjust(x.data(), y.data(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(y[i], c32(x[i].real() / 2, x[i].imag()));
}

TEST(ImbalanceSingle, MatrixOfEverySampleIncludingTheOddTail) {
  ImbalanceCorrectSingle c;
  const float a = 1.1f, p = 0.05f;
  c.SetImbalance(a, p);
  std::vector<c32> x(7);
  for (int i = 0; i < 7; ++i) x[i] = c32(0.3f * i - 1, 0.7f - 0.2f * i);
  std::vector<c32> y = x;
  c.Adjust_I(y.data(), 7);
  for (int i = 0; i < 7; ++i) {
    const double I = x[i].real(), Q = x[i].imag();
    EXPECT_NEAR(y[i].real(), I / a, 1e-6);
    // The inverse of I = a cos(t), Q = sin(t + p): expanding Q gives sin(t) = Q / cos(p) - tan(p)
    // cos(t), with cos(t) = I / a.
    EXPECT_NEAR(y[i].imag(), -std::tan(static_cast<double>(p)) * I / a + Q / std::cos(static_cast<double>(p)), 1e-6);
  }
}

TEST(ImbalanceSingle, UnusableImbalanceGivesTheIdentity) {
  ImbalanceCorrectSingle c;
  // 1.5707964f lies just past pi/2, where the cosine turns negative, and 1 / 1e-45f overflows a
  // float.
  const float bad[][2] = {{0.0f, 0.0f},       {-1.0f, 0.0f}, {NAN, 0.0f},          {INFINITY, 0.0f},
                          {1.0f, NAN},        {1.0f, 1.5707964f}, {1.0f, -2.0f}, {1e-45f, 0.0f}};
  for (const auto& b : bad) {
    SCOPED_TRACE(testing::Message() << b[0] << " " << b[1]);
    EXPECT_FALSE(c.SetImbalance(b[0], b[1]));
    std::vector<c32> x = {{1, 2}, {3, 4}, {5, 6}};
    const auto orig = x;
    c.Adjust_I(x.data(), 3);
    EXPECT_EQ(x, orig);
  }
}

// A tone through an I branch of gain a and a Q branch of phase p, corrected:
// the image (the tone's negative frequency) vanishes.
TEST(ImbalanceSingle, CorrectionRemovesTheImageOfATone) {
  // 301 whole cycles fit in N samples, so the tone fills bin 301 and its image bin 3795, without
  // leakage.
  const int N = 4096, bin = 301;
  pxk::Dft<double> dft(N, pxk::kFftNoDiv);
  for (auto ap : {std::pair<float, float>{1.2f, 0.1f}, {0.8f, -0.2f}, {1.0f, 0.3f}, {1.5f, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << ap.first << " " << ap.second);
    const double a = ap.first, p = ap.second;
    std::vector<c32> x(N);
    for (int n = 0; n < N; ++n) {
      const long double th = 6.283185307179586476925286766559L * bin * n / N;
      x[n] = c32(static_cast<float>(a * std::cos(th)), static_cast<float>(std::sin(th + p)));
    }
    auto image = [&](const std::vector<c32>& v) {
      std::vector<c64> in(N), out(N);
      for (int n = 0; n < N; ++n) in[n] = c64(v[n].real(), v[n].imag());
      dft.Forward(in.data(), out.data());
      return 20.0 * std::log10(std::abs(out[N - bin]) / std::abs(out[bin]));
    };
    const double before = image(x);
    ImbalanceCorrectSingle c;
    ASSERT_TRUE(c.SetImbalance(ap.first, ap.second));
    c.Adjust_I(x.data(), N);
    const double after = image(x);
    // Proves there was an image to remove: gain 1.5 alone gives 0.5 / 2.5 = 0.2, about -14 dB.
    EXPECT_GT(before, -40.0);
    EXPECT_LT(after, -110.0);
  }
}

}  // namespace
