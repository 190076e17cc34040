#pragma once
// Single-rate FIR filters that keep their history between calls, and direct
// linear convolution.

#include "pxk/fft.h"
#include "pxk/types.h"

namespace pxk {

// Direct: a SIMD dot product per output. Fft: overlap-save over FFTW, which
// wins for long filters. Auto picks the one a cost model of both
// (per output sample, by tap count) finds cheaper.
enum class FirAlgorithm { Auto, Direct, Fft };

namespace detail {
// The engine behind both filter classes; data is handled as floats with a
// stride of 1 (real samples) or 2 (interleaved complex samples).
class FirEngine {
 public:
  FirEngine() = default;
  ~FirEngine() { Release(); }
  FirEngine(const FirEngine&) = delete;
  FirEngine& operator=(const FirEngine&) = delete;

  bool Setup(const float* re, const float* im, int n, int stride, FirAlgorithm alg);
  void Release();
  void Reset();
  void Run(const float* src, float* dst, int count);  // count in samples

  int taps() const { return taps_; }
  bool fft() const { return fft_; }
  int block() const { return L_; }

 private:
  void RunDirect(const float* src, float* dst, int count);
  void RunFftComplex(const c32* src, c32* dst, int count);
  void RunFftReal(const float* src, float* dst, int count);

  int taps_ = 0;
  int stride_ = 1;
  bool fft_ = false;
  // Direct form: taps reversed, history at the front of the staging buffer.
  float* hr_ = nullptr;
  float* hi_ = nullptr;  // null for real taps
  float* stage_ = nullptr;
  // Overlap-save: block size L, B new samples per block, history at tb_[0, taps-1).
  int L_ = 0;
  int B_ = 0;
  c32* tb_ = nullptr;
  c32* fb_ = nullptr;
  c32* ob_ = nullptr;
  c32* H_ = nullptr;
  float* rs_ = nullptr;  // real data: history plus two blocks of input
  Dft32 dft_;
};
}  // namespace detail

// y[n] = sum_k h[k] x[n - k] over c32 samples with real or complex taps; the
// last taps - 1 inputs are kept, so consecutive Filter calls filter one
// continuous stream. Allocation happens in SetTaps only.
class FirComplex32 {
 public:
  // False (and the filter unusable) for null taps, n < 1 or no memory.
  bool SetTaps(const float* taps, int n, FirAlgorithm alg = FirAlgorithm::Auto);
  // Complex taps whose imaginary parts are all zero run the cheaper real path.
  bool SetTaps(const c32* taps, int n, FirAlgorithm alg = FirAlgorithm::Auto);
  // dst may be src, or lie before it in the same buffer; nothing before SetTaps.
  void Filter(const c32* src, c32* dst, int n);
  // Zeroes the history.
  void Reset() { e_.Reset(); }
  void Release() { e_.Release(); }
  int TapCount() const { return e_.taps(); }
  bool Ready() const { return e_.taps() > 0; }
  bool UsesFft() const { return e_.fft(); }
  // Points of the overlap-save block; 0 for the direct form.
  int FftBlock() const { return e_.block(); }

 private:
  detail::FirEngine e_;
};

// The same over float samples with float taps.
class FirReal32 {
 public:
  bool SetTaps(const float* taps, int n, FirAlgorithm alg = FirAlgorithm::Auto);
  void Filter(const float* src, float* dst, int n);
  void Reset() { e_.Reset(); }
  void Release() { e_.Release(); }
  int TapCount() const { return e_.taps(); }
  bool Ready() const { return e_.taps() > 0; }
  bool UsesFft() const { return e_.fft(); }

 private:
  detail::FirEngine e_;
};

// Benchmark hook: overlap-save filters set up from now on use blocks of L
// points (a power of two of at least twice the taps, else ignored); 0
// returns to the automatic choice.
void ForceOverlapSaveBlock(int L) noexcept;

// Full linear convolution, na + nb - 1 outputs, direct sums accumulated in
// double. Nothing for null arrays or a length below 1.
void Convolve(const float* a, int na, const float* b, int nb, float* dst);
void Convolve(const double* a, int na, const double* b, int nb, double* dst);

}  // namespace pxk
