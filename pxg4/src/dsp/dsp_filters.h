#pragma once
// Operations that need a design step, a working buffer or state: convolution,
// low-pass design, I/Q imbalance, FIR filters with kept history, cyclic
// filtering, FFT/DFT objects and seeded random generators. Each object owns
// its memory; objects are not copied and are used by one thread at a time.

#include "dsp/dsp.h"
#include "pxk/fft.h"
#include "pxk/fir.h"
#include "pxk/random.h"
#include "pxk/types.h"

namespace DSP {

// Window of the low-pass design.
enum WinType { WinBartlett = 0, WinBlackman = 1, WinHamming = 2, WinHann = 3, WinRect = 4 };

// Algorithm hint of the transforms; kept with the object, the transforms are
// accurate whichever is given.
enum AlgHint { AlgHintNone = 0, AlgHintFast = 1, AlgHintAccurate = 2 };

// Normalisation flags of FFT and DFT objects.
enum FFTFlag {
  FFT_DIV_FWD_BY_N = 1,
  FFT_DIV_INV_BY_N = 2,
  FFT_DIV_BY_SQRTN = 4,
  FFT_NODIV_BY_ANY = 8,
};

// ---- free functions -------------------------------------------------------
// Full linear convolution, na + nb - 1 outputs, direct sums.
void Convolve_32f(const float* a, int na, const float* b, int nb, float* dst);
void Convolve_64f(const double* a, int na, const double* b, int nb, double* dst);

// Windowed-sinc low-pass of len taps, cutoff a fraction of the sample rate
// (0 < cutoff < 0.5); normalise scales to unit DC gain. A window type outside
// 0..4 asserts "false"; another refused design leaves taps untouched.
void GetLowpassFIRTaps_64f(double* taps, int len, float cutoff, WinType win, bool normalise);
void GetLowpassFIRTaps_32f(float* taps, int len, float cutoff, WinType win, bool normalise);
// Assert "cutoff < 0.5"; imaginary parts 0.
void GetLowpassFIRTaps_32fc(c32* taps, int len, float cutoff, WinType win, bool normalise);
void GetLowpassFIRTaps_64fc(c64* taps, int len, float cutoff, WinType win, bool normalise);

// Unit energy: every part times 1 / sqrt(sum of re^2 + im^2); nothing for
// n < 1 or taps without (finite) energy.
void NormalizeFilter_32fc(c32* taps, int n);
void NormalizeFilter_64fc(c64* taps, int n);

// In place: half the gain (dB) and half the phase error (degrees) on each
// branch, in opposite senses. Nothing for null samples, n < 1 or a gain or
// phase that is not finite.
void IQImbalance(c32* samples, double gainDb, double phaseDeg, int n);

// Forward transform of n points, the forward result divided by n. FFT throws
// "Non-power of two FFT size" unless n is a power of two; n = 0 does nothing.
void FFT(const c64* src, c64* dst, int n);
void DFT(const c64* src, c64* dst, int n);

// ---- FIR filters ----------------------------------------------------------
// y[n] = sum_k h[k] x[n - k]; the delay line of taps - 1 samples carries over
// between Filter calls, so a stream may be filtered in blocks of any size.
class FIR_32f {
 public:
  FIR_32f() = default;
  FIR_32f(const FIR_32f&) = delete;
  FIR_32f& operator=(const FIR_32f&) = delete;

  // Asserts "taps" and "tapsLen > 0"; clears the history.
  void SetTaps(const float* taps, int tapsLen);
  // Asserts "specMem.ptr()" (taps set); dst may be src.
  void Filter(const float* src, float* dst, int n);
  int TapsLen() const { return fir_.TapCount(); }

 private:
  pxk::FirReal32 fir_;
};

class FIR_32fc {
 public:
  FIR_32fc() = default;
  FIR_32fc(const FIR_32fc&) = delete;
  FIR_32fc& operator=(const FIR_32fc&) = delete;

  void SetTaps(const c32* taps, int tapsLen);
  void SetTaps(const float* taps, int tapsLen);
  void Filter(const c32* src, c32* dst, int n);
  int TapsLen() const { return fir_.TapCount(); }

 private:
  pxk::FirComplex32 fir_;
};

// ---- transforms -----------------------------------------------------------
// Power-of-two complex float FFT. Order -1 allocates nothing; flag and hint
// apply at the next allocation.
class FFT_32fc {
 public:
  FFT_32fc(int order, int flag, AlgHint hint);
  FFT_32fc(const FFT_32fc&) = delete;
  FFT_32fc& operator=(const FFT_32fc&) = delete;
  ~FFT_32fc();

  // Reallocates when order differs from the current one and is above 1.
  void SetOrder(int order);
  // SetOrder(IntLog2(length)); asserts for a length that is not a power of two.
  void SetFFTLength(int length);
  void SetFlag(int flag) { flag_ = flag; }
  void SetHint(AlgHint hint) { hint_ = hint; }
  int Order() const { return order_; }
  int Length() const { return length_; }

  // Nothing while the order is below 2.
  void FwdFFT(const c32* src, c32* dst);
  // Zero frequency moved to the middle: dst = second half, then first half.
  void FwdFFTWithShift(const c32* src, c32* dst);
  void InvFFT(const c32* src, c32* dst);
  // The halves of src are exchanged in the shift buffer (src is left as it
  // was), then transformed into dst.
  void InvFFTWithShift(const c32* src, c32* dst);

 private:
  void Allocate();

  int order_ = -1;
  int length_ = 0;
  int flag_ = FFT_NODIV_BY_ANY;
  AlgHint hint_ = AlgHintNone;
  pxk::Dft32 dft_;
  c32* shift_ = nullptr;
};

class FFT_64fc {
 public:
  FFT_64fc() = default;
  FFT_64fc(int order, int flag, AlgHint hint) { Init(order, flag, hint); }
  FFT_64fc(const FFT_64fc&) = delete;
  FFT_64fc& operator=(const FFT_64fc&) = delete;

  void Init(int order, int flag, AlgHint hint);
  void Fwd(const c64* src, c64* dst) { dft_.Forward(src, dst); }
  void Fwd_I(c64* buf) { dft_.Forward(buf, buf); }
  void Inv(const c64* src, c64* dst) { dft_.Inverse(src, dst); }
  void Inv_I(c64* buf) { dft_.Inverse(buf, buf); }

 private:
  pxk::Dft64 dft_;
};

// Complex double DFT of any length.
class DFT_64fc {
 public:
  DFT_64fc() = default;
  DFT_64fc(int length, int flag) { Init(length, flag); }
  DFT_64fc(const DFT_64fc&) = delete;
  DFT_64fc& operator=(const DFT_64fc&) = delete;

  void Init(int length, int flag) { dft_.Init(length, flag); }
  void Fwd(const c64* src, c64* dst) { dft_.Forward(src, dst); }
  void Inv(const c64* src, c64* dst) { dft_.Inverse(src, dst); }

 private:
  pxk::Dft64 dft_;
};

// ---- random generators ----------------------------------------------------
// Exec continues the sequence; Init restarts it from the seed. Bounds, mean
// or deviation that are not finite leave the generator without state, and
// Exec then writes nothing.
class RandUniform_32f {
 public:
  RandUniform_32f() = default;
  RandUniform_32f(float low, float high, unsigned seed) { Init(low, high, seed); }
  void Init(float low, float high, unsigned seed) { src_.Init(low, high, seed); }
  void Exec(float* dst, int n) { src_.Fill(dst, n); }

 private:
  pxk::UniformSource src_;
};

class RandUniform_64f {
 public:
  RandUniform_64f() = default;
  RandUniform_64f(double low, double high, unsigned seed) { Init(low, high, seed); }
  void Init(double low, double high, unsigned seed) { src_.Init(low, high, seed); }
  void Exec(double* dst, int n) { src_.Fill(dst, n); }

 private:
  pxk::UniformSource src_;
};

class RandGauss_32f {
 public:
  RandGauss_32f() = default;
  RandGauss_32f(float mean, float stdDev, unsigned seed) { Init(mean, stdDev, seed); }
  void Init(float mean, float stdDev, unsigned seed) { src_.Init(mean, stdDev, seed); }
  void Exec(float* dst, int n) { src_.Fill(dst, n); }

 private:
  pxk::GaussSource src_;
};

class RandGauss_64f {
 public:
  RandGauss_64f() = default;
  RandGauss_64f(double mean, double stdDev, unsigned seed) { Init(mean, stdDev, seed); }
  void Init(double mean, double stdDev, unsigned seed) { src_.Init(mean, stdDev, seed); }
  void Exec(double* dst, int n) { src_.Fill(dst, n); }

 private:
  pxk::GaussSource src_;
};

void RandUniformDirect_32f(float* dst, int n, float low, float high, unsigned seed);
void RandUniformDirect_64f(double* dst, int n, double low, double high, unsigned seed);
void RandGaussDirect_32f(float* dst, int n, float mean, float stdDev, unsigned seed);
void RandGaussDirect_64f(double* dst, int n, double mean, double stdDev, unsigned seed);

}  // namespace DSP

// Circular filtering of one period of a repeating signal with the group delay
// (taps / 2) removed: z[n] = sum_k h[k] x[(n + taps/2 - k) mod N]. A block
// shorter than the filter is repeated until it is long enough. An empty block
// does nothing. The filter's history is left as the last pass leaves it.
void CyclicFilter(DSP::FIR_32fc& fir, const c32* src, c32* dst, int n);
void CyclicFilter(DSP::FIR_32f& fir, const float* src, float* dst, int n);
void CyclicFilter_I(DSP::FIR_32fc& fir, c32* buf, int n);
void CyclicFilter_I(DSP::FIR_32f& fir, float* buf, int n);
