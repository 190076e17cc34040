// Phase-continuous tones. Each sample is the product of an anchor, computed
// afresh every kBlock samples from the exact phase in cycles, and a
// precomputed rotation within the block; so the phase error stays at a few
// ulps of double however long the tone runs, without a sin/cos per sample.
#include "pxk/tone.h"

#include <cmath>

namespace pxk {
namespace {

constexpr int kBlock = 64;
constexpr double kTwoPi = 2.0 * M_PI;

inline double Frac(double x) { return x - std::floor(x); }

// Fractional part of p0 + f k with the product taken exactly (its rounding
// error recovered by fma): the phase stays accurate to an ulp of one cycle
// rather than of f k, which grows with the length of the tone.
inline double Cycles(double p0, double f, double k) {
  const double hi = f * k;
  const double lo = std::fma(f, k, -hi);
  return Frac(Frac(hi) + p0 + lo);
}

inline c64 Unit(double cycles) {
  const double a = kTwoPi * Frac(cycles);
  return c64(std::cos(a), std::sin(a));
}

bool Valid(const void* dst, int n, double magnitude, double f, double fMax, const void* phasePtr, double phase) {
  if (dst == nullptr || phasePtr == nullptr || n < 1) return false;
  if (!std::isfinite(magnitude)) return false;
  if (!(f >= 0.0 && f < fMax)) return false;  // also refuses NaN
  if (!(phase >= 0.0 && phase < kTwoPi)) return false;
  return true;
}

// Calls emit(k, re, im) for k = 0..n-1 with the unit-magnitude sample of
// phase (p0 + f k) cycles; returns the phase in cycles of sample n.
template <typename Emit>
double Generate(int n, double f, double p0, Emit emit) {
  double rotRe[kBlock], rotIm[kBlock];
  const int tableLen = n < kBlock ? n : kBlock;
  for (int m = 0; m < tableLen; ++m) {
    const c64 r = Unit(Cycles(0.0, f, m));
    rotRe[m] = r.real();
    rotIm[m] = r.imag();
  }
  for (int k0 = 0; k0 < n; k0 += kBlock) {
    const c64 a = Unit(Cycles(p0, f, k0));
    const double ar = a.real(), ai = a.imag();
    const int len = (n - k0) < kBlock ? (n - k0) : kBlock;
    for (int m = 0; m < len; ++m) emit(k0 + m, ar * rotRe[m] - ai * rotIm[m], ar * rotIm[m] + ai * rotRe[m]);
  }
  return Cycles(p0, f, n);
}

// Radians in [0, 2 pi) in the caller's precision. Rounding to float may
// carry a value just below 2 pi up to float(2 pi), which is above 2 pi and
// would make the next call refuse its phase; that value is the wrap to 0.
template <typename R>
R NextPhase(double cycles) {
  const R ph = static_cast<R>(kTwoPi * cycles);
  return static_cast<double>(ph) < kTwoPi ? ph : R(0);
}

template <typename R>
bool ToneReal(R* dst, int n, R magnitude, R f, R* phase) {
  if (phase == nullptr || !Valid(dst, n, magnitude, f, 0.5, phase, *phase)) return false;
  const double mag = magnitude;
  const double end = Generate(n, f, static_cast<double>(*phase) / kTwoPi,
                              [&](int k, double re, double) { dst[k] = static_cast<R>(mag * re); });
  *phase = NextPhase<R>(end);
  return true;
}

template <typename R>
bool ToneCplx(std::complex<R>* dst, int n, R magnitude, R f, R* phase) {
  if (phase == nullptr || !Valid(dst, n, magnitude, f, 1.0, phase, *phase)) return false;
  const double mag = magnitude;
  R* d = reinterpret_cast<R*>(dst);
  const double end = Generate(n, f, static_cast<double>(*phase) / kTwoPi, [&](int k, double re, double im) {
    d[2 * k] = static_cast<R>(mag * re);
    d[2 * k + 1] = static_cast<R>(mag * im);
  });
  *phase = NextPhase<R>(end);
  return true;
}

}  // namespace

bool Tone(float* dst, int n, float magnitude, float f, float* phase) noexcept {
  return ToneReal(dst, n, magnitude, f, phase);
}
bool Tone(double* dst, int n, double magnitude, double f, double* phase) noexcept {
  return ToneReal(dst, n, magnitude, f, phase);
}
bool Tone(c32* dst, int n, float magnitude, float f, float* phase) noexcept {
  return ToneCplx(dst, n, magnitude, f, phase);
}
bool Tone(c64* dst, int n, double magnitude, double f, double* phase) noexcept {
  return ToneCplx(dst, n, magnitude, f, phase);
}

}  // namespace pxk
