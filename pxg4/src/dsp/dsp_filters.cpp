/*
 * Puts the filter, transform and random calls of this layer on top of the pxk kernels, adding
 * argument checks, buffer management and cyclic filtering. FFT, DFT and the Direct generators
 * build a temporary object for each call, while the FIR and FFT classes keep their state between
 * calls. The cyclic filters depend on that kept state: they run the caller's FIR several times
 * over pieces of one block, and each pass must start from the history the previous one left.
 */
#include "dsp/dsp_filters.h"

#include <cmath>
#include <vector>

#include "dsp/signal_utils.h"
#include "pxk/assert.h"
#include "pxk/design.h"

namespace DSP {

void Convolve_32f(const float* a, int na, const float* b, int nb, float* dst) {
  pxk::Convolve(a, na, b, nb, dst);
}

void Convolve_64f(const double* a, int na, const double* b, int nb, double* dst) {
  pxk::Convolve(a, na, b, nb, dst);
}

void GetLowpassFIRTaps_64f(double* taps, int len, float cutoff, WinType win, bool normalise) {
  // The cast below goes by number alone, so WinType and pxk::Window have to number the windows
  // alike; the range check keeps other values from being cast.
  PXG_ASSERT_MSG(win >= WinBartlett && win <= WinRect, "false");
  pxk::LowpassTaps(taps, len, cutoff, static_cast<pxk::Window>(win), normalise);
}

void GetLowpassFIRTaps_32f(float* taps, int len, float cutoff, WinType win, bool normalise) {
  PXG_ASSERT_MSG(win >= WinBartlett && win <= WinRect, "false");
  pxk::LowpassTaps(taps, len, cutoff, static_cast<pxk::Window>(win), normalise);
}

namespace {
template <typename C>
void LowpassComplex(C* taps, int len, float cutoff, WinType win, bool normalise) {
  PXG_ASSERT(cutoff < 0.5);
  PXG_ASSERT_MSG(win >= WinBartlett && win <= WinRect, "false");
  if (!taps || len < 1) return;
  // The design runs in double and in a separate vector, so a refused design returns before any tap
  // is written.
  std::vector<double> d(static_cast<std::size_t>(len));
  if (!pxk::LowpassTaps(d.data(), len, cutoff, static_cast<pxk::Window>(win), normalise)) return;
  using R = typename C::value_type;
  for (int k = 0; k < len; ++k) taps[k] = C(static_cast<R>(d[k]), R(0));
}
}  // namespace

void GetLowpassFIRTaps_32fc(c32* taps, int len, float cutoff, WinType win, bool normalise) {
  LowpassComplex(taps, len, cutoff, win, normalise);
}

void GetLowpassFIRTaps_64fc(c64* taps, int len, float cutoff, WinType win, bool normalise) {
  LowpassComplex(taps, len, cutoff, win, normalise);
}

void NormalizeFilter_32fc(c32* taps, int n) { pxk::NormalizeEnergy(taps, n); }

void NormalizeFilter_64fc(c64* taps, int n) { pxk::NormalizeEnergy(taps, n); }

void IQImbalance(c32* samples, double gainDb, double phaseDeg, int n) {
  if (!samples || n < 1 || !std::isfinite(gainDb) || !std::isfinite(phaseDeg)) return;
  // Each branch takes half of the gain in dB, so gI / gQ carries all of it: 6 dB gives about 1.413
  // / 0.708 = 1.995.
  const double gI = std::pow(10.0, 0.5 * gainDb / 20.0);
  const double gQ = std::pow(10.0, -0.5 * gainDb / 20.0);
  const double phi = phaseDeg * 3.14159265358979323846 / 180.0;
  const double c = std::cos(0.5 * phi), s = std::sin(0.5 * phi);
  const double a = c * gI, b = s * gQ, d = c * gQ, e = s * gI;
  for (int k = 0; k < n; ++k) {
    // Both parts are read before the sample is overwritten, since each output mixes i and q. Zero
    // gain and phase give a = d = 1 and b = e = 0.
    const double i = samples[k].real(), q = samples[k].imag();
    samples[k] = c32(static_cast<float>(a * i - b * q), static_cast<float>(d * q - e * i));
  }
}

void FFT(const c64* src, c64* dst, int n) {
  if (n == 0) return;
  if (n < 0 || !IsPowerOfTwo(n)) throw "Non-power of two FFT size";
  FFT_64fc fft(Log2(n), FFT_DIV_FWD_BY_N, AlgHintAccurate);
  fft.Fwd(src, dst);
}

void DFT(const c64* src, c64* dst, int n) {
  DFT_64fc dft(n, FFT_DIV_FWD_BY_N);
  dft.Fwd(src, dst);
}

// ---- FIR ------------------------------------------------------------------

void FIR_32f::SetTaps(const float* taps, int tapsLen) {
  PXG_ASSERT(taps);
  PXG_ASSERT(tapsLen > 0);
  fir_.SetTaps(taps, tapsLen);
}

void FIR_32f::Filter(const float* src, float* dst, int n) {
  PXG_ASSERT_MSG(fir_.Ready(), "specMem.ptr()");
  fir_.Filter(src, dst, n);
}

void FIR_32fc::SetTaps(const c32* taps, int tapsLen) {
  PXG_ASSERT(taps);
  PXG_ASSERT(tapsLen > 0);
  fir_.SetTaps(taps, tapsLen);
}

void FIR_32fc::SetTaps(const float* taps, int tapsLen) {
  PXG_ASSERT(taps);
  PXG_ASSERT(tapsLen > 0);
  fir_.SetTaps(taps, tapsLen);
}

void FIR_32fc::Filter(const c32* src, c32* dst, int n) {
  PXG_ASSERT_MSG(fir_.Ready(), "specMem.ptr()");
  fir_.Filter(src, dst, n);
}

// ---- FFT objects ----------------------------------------------------------

namespace {
// Beyond this the transform buffers alone would exceed a gigabyte.
constexpr int kMaxOrder = 26;
}  // namespace

FFT_32fc::FFT_32fc(int order, int flag, AlgHint hint) : flag_(flag), hint_(hint) {
  if (order != -1) {
    order_ = order;
    Allocate();
  }
}

FFT_32fc::~FFT_32fc() { AlignedFree(shift_); }

// Drops the old plan and shift buffer first, so a refused order leaves length_ 0 and shift_ null
// while order_ keeps the requested value. Order 10 gives 1 << 10 = 1024 points.
void FFT_32fc::Allocate() {
  dft_.Release();
  AlignedFree(shift_);
  shift_ = nullptr;
  length_ = 0;
  if (order_ < 0 || order_ > kMaxOrder) return;
  length_ = 1 << order_;
  dft_.Init(length_, flag_);
  shift_ = static_cast<c32*>(AlignedMalloc(sizeof(c32) * static_cast<unsigned long>(length_)));
}

void FFT_32fc::SetOrder(int order) {
  if (order == order_ || order <= 1) return;
  order_ = order;
  Allocate();
}

void FFT_32fc::SetFFTLength(int length) { SetOrder(IntLog2(length)); }

void FFT_32fc::FwdFFT(const c32* src, c32* dst) {
  if (order_ < 2) return;
  dft_.Forward(src, dst);
}

void FFT_32fc::FwdFFTWithShift(const c32* src, c32* dst) {
  if (order_ < 2 || !dft_.Ready() || !shift_ || !dst) return;
  // Transforming into shift_ first lets dst be src. With 8 points dst[0..3] gets bins 4..7 and
  // dst[4..7] bins 0..3, so bin 0 lands at index 4.
  dft_.Forward(src, shift_);
  const int h = length_ / 2;
  Copy(shift_ + h, dst, h);
  Copy(shift_, dst + h, h);
}

void FFT_32fc::InvFFT(const c32* src, c32* dst) { dft_.Inverse(src, dst); }

void FFT_32fc::InvFFTWithShift(const c32* src, c32* dst) {
  if (!dft_.Ready() || !shift_ || !src) return;
  // A single point has no halves to exchange.
  const int h = length_ / 2;
  // For length 1, h is 0 and rest is 1, so the point is copied through. For longer lengths the two
  // are equal and the exchange undoes the one in FwdFFTWithShift.
  const int rest = length_ - h;
  Copy(src + h, shift_, rest);
  Copy(src, shift_ + rest, h);
  dft_.Inverse(shift_, dst);
}

void FFT_64fc::Init(int order, int flag, AlgHint) {
  dft_.Release();
  if (order < 0 || order > kMaxOrder) return;
  dft_.Init(1 << order, flag);
}

// ---- random ---------------------------------------------------------------

void RandUniformDirect_32f(float* dst, int n, float low, float high, unsigned seed) {
  // The generator lives for this call only, so a second call with the same seed starts the
  // sequence again instead of continuing it.
  RandUniform_32f(low, high, seed).Exec(dst, n);
}

void RandUniformDirect_64f(double* dst, int n, double low, double high, unsigned seed) {
  RandUniform_64f(low, high, seed).Exec(dst, n);
}

void RandGaussDirect_32f(float* dst, int n, float mean, float stdDev, unsigned seed) {
  RandGauss_32f(mean, stdDev, seed).Exec(dst, n);
}

void RandGaussDirect_64f(double* dst, int n, double mean, double stdDev, unsigned seed) {
  RandGauss_64f(mean, stdDev, seed).Exec(dst, n);
}

}  // namespace DSP

// ---- cyclic filtering ---------------------------------------------------------

namespace {

// Declared ahead because CyclicShort and CyclicInPlace call each other. The recursion ends after
// one round, as the repeated block is at least as long as the filter.
template <typename Fir, typename T>
void CyclicInPlace(Fir& fir, T* buf, int n);

// Blocks shorter than the filter: the block repeated 2^k times has the block's
// own circular result in its first n outputs.
template <typename Fir, typename T>
void CyclicShort(Fir& fir, const T* src, T* dst, int n) {
  // Working on a copy lets dst be src. With 3 samples and 10 taps the copy grows from 3 to 6 to
  // 12; 12 holds whole periods, so wrapping round it equals wrapping round 3.
  std::vector<T> rep(src, src + n);
  while (static_cast<int>(rep.size()) < fir.TapsLen()) doubleVectorSize(rep);
  CyclicInPlace(fir, rep.data(), static_cast<int>(rep.size()));
  std::copy(rep.begin(), rep.begin() + n, dst);
}

template <typename Fir, typename T>
void CyclicInPlace(Fir& fir, T* buf, int n) {
  // The doubling below never reaches the filter length from nothing.
  if (!buf || n < 1) return;
  const int T_ = fir.TapsLen();
  PXG_ASSERT_MSG(T_ > 0, "specMem.ptr()");
  if (n < T_) return CyclicShort(fir, static_cast<const T*>(buf), buf, n);
  const int b = T_ / 2;
  std::vector<T> tmp(static_cast<std::size_t>(T_));
  // Prime the history with the end of the block; the output is not needed.
  fir.Filter(buf + (n - T_), tmp.data(), T_);
  // The priming output is discarded, and tmp now saves the first T_ inputs, which the next call
  // overwrites and the last pass needs again.
  DSP::Copy(buf, tmp.data(), T_);
  fir.Filter(buf, buf, T_);
  // Dropping the first b outputs removes the delay. With n = 8 and T_ = 5, b is 2: buf[0..2] gets
  // outputs 2..4, the next pass puts outputs 5..7 in buf[3..5], and the last fills buf[6..7] with
  // outputs 0 and 1.
  DSP::Move(buf + b, buf, T_ - b);
  // Samples T.. are filtered straight to their delay-free place b earlier:
  // the filter stages every chunk before writing behind it.
  fir.Filter(buf + T_, buf + (T_ - b), n - T_);
  // Feeding the start of the block again, right after its end, gives the outputs that wrap round;
  // only the first b are kept.
  fir.Filter(tmp.data(), tmp.data(), T_);
  DSP::Copy(tmp.data(), buf + (n - b), b);
}

template <typename Fir, typename T>
void CyclicOutOfPlace(Fir& fir, const T* src, T* dst, int n) {
  if (!src || !dst || n < 1) return;
  // Equal pointers need the in-place version, because the last pass below reads the start of src
  // again after dst has been written.
  if (src == dst) return CyclicInPlace(fir, dst, n);
  const int T_ = fir.TapsLen();
  PXG_ASSERT_MSG(T_ > 0, "specMem.ptr()");
  if (n < T_) return CyclicShort(fir, src, dst, n);
  const int b = T_ / 2;
  std::vector<T> tmp(static_cast<std::size_t>(T_));
  fir.Filter(src + (n - T_), tmp.data(), T_);
  fir.Filter(src, dst, T_);
  DSP::Move(dst + b, dst, T_ - b);
  fir.Filter(src + T_, dst + (T_ - b), n - T_);
  fir.Filter(src, tmp.data(), T_);
  DSP::Copy(tmp.data(), dst + (n - b), b);
}

}  // namespace

void CyclicFilter(DSP::FIR_32fc& fir, const c32* src, c32* dst, int n) {
  CyclicOutOfPlace(fir, src, dst, n);
}

void CyclicFilter(DSP::FIR_32f& fir, const float* src, float* dst, int n) {
  CyclicOutOfPlace(fir, src, dst, n);
}

void CyclicFilter_I(DSP::FIR_32fc& fir, c32* buf, int n) { CyclicInPlace(fir, buf, n); }

void CyclicFilter_I(DSP::FIR_32f& fir, float* buf, int n) { CyclicInPlace(fir, buf, n); }
