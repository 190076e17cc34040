/*
 * Designs windowed-sinc lowpass filters and scales complex tap sets to unit energy. The double
 * LowpassTaps multiplies the ideal lowpass response, centred on the middle of the filter, by
 * WindowValue at each index, and on request scales the taps to sum to 1, which is the gain at zero
 * frequency. The float form runs the double one in a scratch vector and rounds once at the end.
 * NormalizeEnergy stands apart and works in place.
 */
#include "pxk/design.h"

#include <cmath>
#include <vector>

namespace pxk {

double WindowValue(Window w, int k, int n) {
  // A single point would make m zero and x 0/0.
  if (n <= 1) return 1.0;
  const double pi = 3.14159265358979323846;
  const double m = static_cast<double>(n - 1);
  const double x = static_cast<double>(k) / m;  // 0 .. 1 across the window
  switch (w) {
    case Window::Bartlett: return 1.0 - std::fabs(2.0 * x - 1.0);
    case Window::Blackman:
      return 0.42 - 0.5 * std::cos(2.0 * pi * x) + 0.08 * std::cos(4.0 * pi * x);
    case Window::Hamming: return 0.54 - 0.46 * std::cos(2.0 * pi * x);
    case Window::Hann: return 0.5 - 0.5 * std::cos(2.0 * pi * x);
    case Window::Rectangular: return 1.0;
  }
  return 1.0;
}

namespace {
bool KnownWindow(Window w) {
  const int v = static_cast<int>(w);
  // LowpassTaps refuses values outside this range, so a window numbered above 4 needs the bound
  // raised as well as a case in WindowValue.
  return v >= 0 && v <= 4;
}
}  // namespace

bool LowpassTaps(double* taps, int n, double cutoff, Window w, bool normalise) {
  // The range test is written in the positive and negated, so a NaN cutoff is refused too.
  if (!taps || n < 1 || !(cutoff > 0.0 && cutoff < 0.5) || !KnownWindow(w)) return false;
  const double pi = 3.14159265358979323846;
  // For n = 5 the centre is 2 and t runs -2..2; for n = 4 it is 1.5 and t is never 0.
  const double centre = 0.5 * static_cast<double>(n - 1);
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) - centre;
    const double arg = 2.0 * cutoff * t;
    const double sinc = (t == 0.0) ? 1.0 : std::sin(pi * arg) / (pi * arg);
    taps[k] = 2.0 * cutoff * sinc * WindowValue(w, k, n);
    sum += taps[k];
  }
  // A window that vanishes everywhere (two-point Bartlett or Hann) leaves
  // nothing to scale; dividing would turn the taps into NaN.
  if (normalise && sum != 0.0) {
    const double g = 1.0 / sum;
    for (int k = 0; k < n; ++k) taps[k] *= g;
  }
  return true;
}

bool LowpassTaps(float* taps, int n, double cutoff, Window w, bool normalise) {
  if (!taps || n < 1) return false;
  std::vector<double> d(static_cast<std::size_t>(n));
  if (!LowpassTaps(d.data(), n, cutoff, w, normalise)) return false;
  for (int k = 0; k < n; ++k) taps[k] = static_cast<float>(d[k]);
  return true;
}

void NormalizeEnergy(c32* taps, int n) {
  if (!taps || n < 1) return;
  double energy = 0.0;
  for (int i = 0; i < n; ++i) {
    const float re = taps[i].real(), im = taps[i].imag();
    energy += static_cast<double>(re * re + im * im);
  }
  // Zero, NaN or infinite energy leaves the taps as they were.
  if (!(energy > 0.0) || !std::isfinite(energy)) return;
  const double g = 1.0 / std::sqrt(energy);
  for (int i = 0; i < n; ++i)
    taps[i] = c32(static_cast<float>(taps[i].real() * g), static_cast<float>(taps[i].imag() * g));
}

void NormalizeEnergy(c64* taps, int n) {
  if (!taps || n < 1) return;
  double energy = 0.0;
  for (int i = 0; i < n; ++i) energy += taps[i].real() * taps[i].real() + taps[i].imag() * taps[i].imag();
  if (!(energy > 0.0) || !std::isfinite(energy)) return;
  const double g = 1.0 / std::sqrt(energy);
  for (int i = 0; i < n; ++i) taps[i] = c64(taps[i].real() * g, taps[i].imag() * g);
}

}  // namespace pxk
