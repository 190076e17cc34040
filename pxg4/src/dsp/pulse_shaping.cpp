#include "dsp/pulse_shaping.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/dsp.h"
#include "dsp/dsp_filters.h"
#include "pxk/assert.h"

namespace DSP {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Distance from a removable singularity below which the analytic limit is
// used. Rounding puts nominally singular points within ~1e-15 of it (for
// sps that are not powers of two the division never lands exactly), and
// outside this band the direct formula loses at most ~1e-7 relative.
constexpr double kSingularBand = 1e-9;

int ValidSps(int sps) { return sps < 1 ? 1 : sps; }
double ValidRollOff(double beta) { return std::isfinite(beta) ? beta : 0.0; }

// The designs are all in double; the float variants round once at the end.
template <typename Design>
void DesignAsFloat(float* taps, int len, Design design) {
  if (len < 1) return;
  std::vector<double> tmp(static_cast<std::size_t>(len));
  design(tmp.data());
  Convert(tmp.data(), taps, len);
}

// The one-symbol box of boxLen ones convolved with m smoothing points into
// the m + boxLen - 1 taps.
void SmoothBox(double* taps, const std::vector<double>& smoothing, int boxLen) {
  const std::vector<double> box(static_cast<std::size_t>(boxLen), 1.0);
  Convolve_64f(smoothing.data(), static_cast<int>(smoothing.size()), box.data(), boxLen, taps);
}

// A smoothing stage that does nothing: a unit impulse at the centre, so the
// box lands in the middle of the taps.
std::vector<double> CentredImpulse(int m) {
  std::vector<double> g(static_cast<std::size_t>(m), 0.0);
  g[static_cast<std::size_t>((m - 1) / 2)] = 1.0;
  return g;
}

}  // namespace

void NormalizeFilter_64f(double* taps, int n) {
  if (taps == nullptr || n < 1) return;
  const double sum = Sum(taps, n);
  if (sum == 0.0 || !std::isfinite(sum)) return;
  MulC(taps, 1.0 / sum, taps, n);
}

void NormalizeFilter_32f(float* taps, int n) {
  if (taps == nullptr || n < 1) return;
  const float sum = Sum(taps, n);
  if (sum == 0.0f || !std::isfinite(sum)) return;
  MulC(taps, 1.0f / sum, taps, n);
}

void GetRaisedCosineFilter_64f(double* taps, int len, double beta, int sps) {
  PXG_ASSERT(len & 0x1);
  if (taps == nullptr || len < 1) return;
  sps = ValidSps(sps);
  beta = ValidRollOff(beta);
  const int half = (len - 1) / 2;
  for (int n = -half; n <= half; ++n) {
    double tap = 1.0;
    if (n != 0) {
      const double t = n;
      const double h = (beta / sps) * t;
      const double x = kPi * t / sps;
      const double s = std::sin(x) / x;
      const double d = 1.0 - 4.0 * h * h;
      // At |h| = 1/2 cos(pi h) / (1 - 4 h^2) tends to pi / 4.
      tap = std::fabs(d) < kSingularBand ? (kPi / 4.0) * s : std::cos(kPi * h) * s / d;
    }
    taps[n + half] = tap;
  }
  NormalizeFilter_64f(taps, len);
}

void GetRaisedCosineFilter_32f(float* taps, int len, double beta, int sps) {
  // An even length (0 included) must still reach the assertion.
  std::vector<double> tmp(static_cast<std::size_t>(std::max(len, 0)));
  GetRaisedCosineFilter_64f(tmp.empty() ? nullptr : tmp.data(), len, beta, sps);
  if (len >= 1) Convert(tmp.data(), taps, len);
}

void GetRRCFilter_64f(double* taps, int len, double beta, int sps) {
  if (taps == nullptr || len < 1) return;
  sps = ValidSps(sps);
  beta = ValidRollOff(beta);
  constexpr double kOnePlus2OverPi = 1.6366197723675815;
  constexpr double kOneMinus2OverPi = 0.3633802276324186;
  constexpr double kSqrt2 = 1.4142135623730951;
  const double centre = (len - 1) / 2.0;
  for (int k = 0; k < len; ++k) {
    const double t = (k - centre) / sps;
    double tap;
    if (t == 0.0) {
      tap = 4.0 * beta / kPi + (1.0 - beta);
    } else {
      const double q = 4.0 * beta * t;
      const double d = 1.0 - q * q;
      if (beta != 0.0 && std::fabs(d) < kSingularBand) {
        const double a = kPi / (4.0 * beta);
        tap = beta / kSqrt2 * (kOnePlus2OverPi * std::sin(a) + kOneMinus2OverPi * std::cos(a));
      } else {
        tap = (std::sin(kPi * t * (1.0 - beta)) + q * std::cos(kPi * t * (1.0 + beta))) / (kPi * t * d);
      }
    }
    taps[k] = tap;
  }
  NormalizeFilter_64f(taps, len);
}

void GetRRCFilter_32f(float* taps, int len, double beta, int sps) {
  DesignAsFloat(taps, len, [&](double* t) { GetRRCFilter_64f(t, len, beta, sps); });
}

void GetGaussianFilter_64f(double* taps, int len, double bt, int sps) {
  if (taps == nullptr || len < 1) return;
  sps = ValidSps(sps);
  const int boxLen = std::min(sps, len);
  const int m = len - boxLen + 1;
  std::vector<double> g(static_cast<std::size_t>(m));
  bool usable = std::isfinite(bt) && bt > 0.0;
  if (usable) {
    constexpr double kSqrtPi = 1.7724538509055159;
    const double a = (sps / bt) * 0.5887050112577372;  // sqrt(ln 2 / 2)
    double sum = 0.0;
    for (int j = 0; j < m; ++j) {
      const double u = kPi * (j - (m - 1) / 2.0) / a;
      g[static_cast<std::size_t>(j)] = (kSqrtPi / a) * std::exp(-u * u);
      sum += g[static_cast<std::size_t>(j)];
    }
    // So narrow a bandwidth that the points underflow leaves no shape.
    usable = sum > 0.0 && std::isfinite(sum);
  }
  if (!usable) g = CentredImpulse(m);
  SmoothBox(taps, g, boxLen);
  NormalizeFilter_64f(taps, len);
}

void GetGaussianFilter_32f(float* taps, int len, double bt, int sps) {
  DesignAsFloat(taps, len, [&](double* t) { GetGaussianFilter_64f(t, len, bt, sps); });
}

void GetRectangularFilter_64f(double* taps, int len, double cutoff, int sps) {
  if (taps == nullptr || len < 1) return;
  sps = ValidSps(sps);
  const int boxLen = std::min(sps, len);
  const int m = len - boxLen + 1;
  const float fc = static_cast<float>(cutoff);
  std::vector<double> lp;
  if (fc > 0.0f && fc < 0.5f) {
    lp.assign(static_cast<std::size_t>(m), 0.0);
    GetLowpassFIRTaps_64f(lp.data(), m, fc, WinHamming, true);
  } else {
    // At 0.5 the windowed sinc is an impulse; the low-pass design accepts
    // only cutoffs below it, and invalid ones get the same neutral stage.
    lp = CentredImpulse(m);
  }
  SmoothBox(taps, lp, boxLen);
  NormalizeFilter_64f(taps, len);
}

void GetRectangularFilter_32f(float* taps, int len, double cutoff, int sps) {
  DesignAsFloat(taps, len, [&](double* t) { GetRectangularFilter_64f(t, len, cutoff, sps); });
}

void GetHalfSineFilter_64f(double* taps, int len, int sps) {
  if (taps == nullptr || len < 1) return;
  sps = ValidSps(sps);
  const int k = std::min(sps, len);
  for (int i = 0; i < k; ++i) taps[i] = std::sin(kPi * i / sps);
  for (int i = k; i < len; ++i) taps[i] = 0.0;
}

void GetHalfSineFilter_32f(float* taps, int len, int sps) {
  DesignAsFloat(taps, len, [&](double* t) { GetHalfSineFilter_64f(t, len, sps); });
}

void GetPassThroughFilter_64f(double* taps, int len) {
  if (taps == nullptr || len < 1) return;
  Zero(taps, len);
  taps[len / 2] = 1.0;
}

void GetPassThroughFilter_32f(float* taps, int len) {
  DesignAsFloat(taps, len, [&](double* t) { GetPassThroughFilter_64f(t, len); });
}

}  // namespace DSP
