#include "dsp/phase_noise_generator.h"

#include <algorithm>
#include <cmath>

#include "dsp/dsp.h"
#include "dsp/dsp_filters.h"

namespace {

// Spectral resolution of the shaping filter: a 2000-point response sampled
// at sampleRate / 2000.
constexpr int kTaps = 2000;
// The curve is resampled on 1 kHz steps up to 2 MHz.
constexpr int kGridPoints = 2001;
constexpr double kGridStep = 1000.0;
// Level outside the curve and beyond its last point.
constexpr double kFloorDbc = -200.0;
constexpr double kCurveEnd = 2100000.0;
constexpr unsigned kNoiseSeed = 19;

// The usable points in ascending order of offset; the extension points
// (last + 1 Hz and 2.1 MHz) must stay above every offset.
std::vector<PhaseNoiseImpairmentPoint> UsablePoints(const QVector<PhaseNoiseImpairmentPoint>& curve) {
  std::vector<PhaseNoiseImpairmentPoint> pts;
  for (const PhaseNoiseImpairmentPoint& p : curve) {
    if (std::isfinite(p.offset) && std::isfinite(p.level) && p.offset >= 0.0 && p.offset + 1.0 < kCurveEnd) {
      pts.push_back(p);
    }
  }
  std::stable_sort(pts.begin(), pts.end(), [](const PhaseNoiseImpairmentPoint& a, const PhaseNoiseImpairmentPoint& b) {
    return a.offset < b.offset;
  });
  return pts;
}

DSP::Vec<c64> UnitPhasors(int n) {
  DSP::Vec<c64> phasors(n);
  DSP::Set(phasors.ptr(), c64(1.0, 0.0), n);
  return phasors;
}

}  // namespace

double Interp1(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  if (xs.size() != ys.size() || xs.empty()) return 0.0;
  const std::size_t last = xs.size() - 1;
  if (last == 0 || x < xs[0]) return ys[0];
  if (x > xs[last]) return ys[last];
  // First index from 1 whose x lies below it; the last one when x is the end.
  const std::size_t i = std::min<std::size_t>(
      static_cast<std::size_t>(std::upper_bound(xs.begin() + 1, xs.end(), x) - xs.begin()), last);
  const double dx = xs[i] - xs[i - 1];
  if (dx == 0.0) return ys[i];
  return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / dx;
}

QVector<PhaseNoiseImpairmentPoint> GetDefaultPhaseNoiseCurve() {
  return {{1000, -80},   {3000, -84},    {10000, -85},   {20000, -83},    {30000, -84},
          {60000, -90},  {100000, -100}, {200000, -113}, {1000000, -130}, {2000000, -138}};
}

DSP::Vec<c64> GetPhaseNoiseImpairment(double sampleRate, const QVector<PhaseNoiseImpairmentPoint>& curve,
                                      int /*length*/) {
  const int n = kPhaseNoiseSequenceLength;
  if (!std::isfinite(sampleRate)) sampleRate = 0.0;

  // Extended curve on a log axis: u = 20 log10(1 + offset).
  const std::vector<PhaseNoiseImpairmentPoint> pts = UsablePoints(curve);
  std::vector<double> u;
  std::vector<double> levels;
  u.push_back(0.0);
  levels.push_back(kFloorDbc);
  for (const PhaseNoiseImpairmentPoint& p : pts) {
    u.push_back(20.0 * std::log10(1.0 + p.offset));
    levels.push_back(p.level);
  }
  const double lastOffset = pts.empty() ? 0.0 : pts.back().offset;
  for (double off : {lastOffset + 1.0, kCurveEnd}) {
    u.push_back(20.0 * std::log10(1.0 + off));
    levels.push_back(kFloorDbc);
  }

  // 67 points on the log axis, 60 dB (1 kHz) to 126 dB (about 2 MHz).
  std::vector<double> gridHz;
  std::vector<double> gridDbc;
  for (int g = 60; g <= 126; ++g) {
    gridDbc.push_back(Interp1(u, levels, g));
    gridHz.push_back(std::pow(10.0, g / 20.0));
  }

  // Linear grid of 1 kHz steps with the linear single-sideband density.
  std::vector<double> f(kGridPoints);
  std::vector<double> density(kGridPoints);
  for (std::size_t j = 0; j < f.size(); ++j) {
    f[j] = static_cast<double>(j) * kGridStep;
    density[j] = std::pow(10.0, Interp1(gridHz, gridDbc, f[j]) / 10.0);
  }
  // Target RMS phase: both sidebands, trapezoidal rule.
  double area = 0.0;
  for (std::size_t j = 1; j < f.size(); ++j) area += (density[j - 1] + density[j]) / 2.0 * (f[j] - f[j - 1]);
  const double sigma = std::sqrt(2.0 * area);
  if (!std::isfinite(sigma)) return UnitPhasors(n);

  // Amplitude spectrum in transform order (non-negative bins, then negative).
  const double binHz = sampleRate / kTaps;
  DSP::Vec<c64> spectrum(kTaps);
  for (int b = 0; b < kTaps; ++b) {
    const int k = b < kTaps / 2 ? b : b - kTaps;
    spectrum.ptr()[b] = c64(std::sqrt(Interp1(f, density, std::fabs(k * binHz))), 0.0);
  }
  DSP::Vec<c64> impulse(kTaps);
  DSP::DFT_64fc dft(kTaps, DSP::FFT_DIV_INV_BY_N);
  dft.Inv(spectrum.ptr(), impulse.ptr());

  // Centred, Hann-windowed real impulse response.
  DSP::Vec<float> taps(kTaps);
  for (int k = 0; k < kTaps; ++k) taps.ptr()[k] = static_cast<float>(impulse.ptr()[(k + kTaps / 2) % kTaps].real());
  DSP::WinHann_I(taps.ptr(), kTaps);

  // The same white noise on every call; its first filter length is repeated
  // at the end so that the filtered sequence wraps without a seam.
  const int total = n + kTaps;
  DSP::Vec<float> noise(total);
  DSP::RandGauss_32f gauss(0.0f, 1.0f, kNoiseSeed);
  gauss.Exec(noise.ptr(), n);
  DSP::Copy(noise.ptr(), noise.ptr() + n, kTaps);

  DSP::FIR_32f fir;
  fir.SetTaps(taps.ptr(), kTaps);
  fir.Filter(noise.ptr(), noise.ptr(), total);

  const float spread = DSP::StdDev(noise.ptr(), total);
  const double scale = sigma / spread;
  if (!std::isfinite(scale)) return UnitPhasors(n);

  // phi rounded to float, the phasor computed in double. Worked in short
  // chunks so that no sequence-long temporaries are needed.
  DSP::Vec<c64> phasors(n);
  constexpr int kChunk = 4096;
  double phi[kChunk];
  double cosPhi[kChunk];
  const float* filtered = noise.ptr() + kTaps;
  for (int start = 0; start < n; start += kChunk) {
    const int m = std::min(kChunk, n - start);
    for (int k = 0; k < m; ++k) phi[k] = static_cast<float>(filtered[start + k] * scale);
    DSP::Cos(phi, cosPhi, m);
    DSP::Sin(phi, phi, m);
    DSP::RealToCplx(cosPhi, phi, phasors.ptr() + start, m);
  }
  return phasors;
}
