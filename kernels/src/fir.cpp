#include "pxk/fir.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PXK_X86 1
#endif

#include "pxk/memory.h"
#include "pxk/simd.h"

namespace pxk {
namespace {

// Samples per direct-form pass: the history is moved once per chunk, so the
// chunk is large against it, yet the staging buffer stays in L2.
constexpr int kChunk = 4096;


template <typename T>
T* Alloc(long n) {
  return static_cast<T*>(AlignedMalloc(sizeof(T) * static_cast<std::size_t>(n)));
}

// Every output is the same ordered chain of multiply-adds starting from zero,
// in the vector tiles and in the scalar tail alike, so results do not depend
// on how a stream is split into calls.
//
// Real taps: y[j] = sum_k h[k] x[j + s k] (h reversed, s the data stride).
// Complex taps on interleaved data: y[j] = sum_k hr[k] x[j + 2k]
//   + sg(j) hi[k] x[(j ^ 1) + 2k], sg = -1 on real lanes, +1 on imaginary lanes.

void KernelRealScalar(const float* x, const float* h, int T, int s, float* y, int j0, int m) {
  for (int j = j0; j < m; ++j) {
    float a = 0.0f;
    const float* p = x + j;
    for (int k = 0; k < T; ++k) a = a + h[k] * p[static_cast<long>(k) * s];
    y[j] = a;
  }
}

void KernelCplxScalar(const float* x, const float* hr, const float* hi, int T, float* y, int j0,
                      int m) {
  for (int j = j0; j < m; ++j) {
    float a = 0.0f;
    const float* p = x + j;
    const float* q = x + (j ^ 1);
    const float sg = (j & 1) ? 1.0f : -1.0f;
    for (int k = 0; k < T; ++k) {
      a = a + hr[k] * p[2L * k];
      a = a + (sg * hi[k]) * q[2L * k];
    }
    y[j] = a;
  }
}

#ifdef PXK_X86
__attribute__((target("avx2,fma"))) void KernelRealAvx2(const float* x, const float* h, int T,
                                                         int s, float* y, int m) {
  int j = 0;
  for (; j + 32 <= m; j += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float* p = x + j;
    for (int k = 0; k < T; ++k, p += s) {
      const __m256 c = _mm256_broadcast_ss(h + k);
      a0 = _mm256_fmadd_ps(c, _mm256_loadu_ps(p), a0);
      a1 = _mm256_fmadd_ps(c, _mm256_loadu_ps(p + 8), a1);
      a2 = _mm256_fmadd_ps(c, _mm256_loadu_ps(p + 16), a2);
      a3 = _mm256_fmadd_ps(c, _mm256_loadu_ps(p + 24), a3);
    }
    _mm256_storeu_ps(y + j, a0);
    _mm256_storeu_ps(y + j + 8, a1);
    _mm256_storeu_ps(y + j + 16, a2);
    _mm256_storeu_ps(y + j + 24, a3);
  }
  for (; j < m; ++j) {
    float a = 0.0f;
    const float* p = x + j;
    for (int k = 0; k < T; ++k) a = std::fma(h[k], p[static_cast<long>(k) * s], a);
    y[j] = a;
  }
}

__attribute__((target("avx2,fma"))) void KernelCplxAvx2(const float* x, const float* hr,
                                                         const float* hi, int T, float* y, int m) {
  const __m256 neg = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
  int j = 0;
  for (; j + 32 <= m; j += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float* p = x + j;
    for (int k = 0; k < T; ++k, p += 2) {
      const __m256 c = _mm256_broadcast_ss(hr + k);
      const __m256 d = _mm256_xor_ps(_mm256_broadcast_ss(hi + k), neg);
      const __m256 v0 = _mm256_loadu_ps(p), v1 = _mm256_loadu_ps(p + 8);
      const __m256 v2 = _mm256_loadu_ps(p + 16), v3 = _mm256_loadu_ps(p + 24);
      a0 = _mm256_fmadd_ps(c, v0, a0);
      a0 = _mm256_fmadd_ps(d, _mm256_permute_ps(v0, 0xB1), a0);
      a1 = _mm256_fmadd_ps(c, v1, a1);
      a1 = _mm256_fmadd_ps(d, _mm256_permute_ps(v1, 0xB1), a1);
      a2 = _mm256_fmadd_ps(c, v2, a2);
      a2 = _mm256_fmadd_ps(d, _mm256_permute_ps(v2, 0xB1), a2);
      a3 = _mm256_fmadd_ps(c, v3, a3);
      a3 = _mm256_fmadd_ps(d, _mm256_permute_ps(v3, 0xB1), a3);
    }
    _mm256_storeu_ps(y + j, a0);
    _mm256_storeu_ps(y + j + 8, a1);
    _mm256_storeu_ps(y + j + 16, a2);
    _mm256_storeu_ps(y + j + 24, a3);
  }
  for (; j < m; ++j) {
    float a = 0.0f;
    const float* p = x + j;
    const float* q = x + (j ^ 1);
    const float sg = (j & 1) ? 1.0f : -1.0f;
    for (int k = 0; k < T; ++k) {
      a = std::fma(hr[k], p[2L * k], a);
      a = std::fma(sg * hi[k], q[2L * k], a);
    }
    y[j] = a;
  }
}

void KernelRealSse(const float* x, const float* h, int T, int s, float* y, int m) {
  int j = 0;
  for (; j + 16 <= m; j += 16) {
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float* p = x + j;
    for (int k = 0; k < T; ++k, p += s) {
      const __m128 c = _mm_set1_ps(h[k]);
      a0 = _mm_add_ps(a0, _mm_mul_ps(c, _mm_loadu_ps(p)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(c, _mm_loadu_ps(p + 4)));
      a2 = _mm_add_ps(a2, _mm_mul_ps(c, _mm_loadu_ps(p + 8)));
      a3 = _mm_add_ps(a3, _mm_mul_ps(c, _mm_loadu_ps(p + 12)));
    }
    _mm_storeu_ps(y + j, a0);
    _mm_storeu_ps(y + j + 4, a1);
    _mm_storeu_ps(y + j + 8, a2);
    _mm_storeu_ps(y + j + 12, a3);
  }
  KernelRealScalar(x, h, T, s, y, j, m);
}

void KernelCplxSse(const float* x, const float* hr, const float* hi, int T, float* y, int m) {
  const __m128 neg = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
  int j = 0;
  for (; j + 16 <= m; j += 16) {
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float* p = x + j;
    for (int k = 0; k < T; ++k, p += 2) {
      const __m128 c = _mm_set1_ps(hr[k]);
      const __m128 d = _mm_xor_ps(_mm_set1_ps(hi[k]), neg);
      const __m128 v0 = _mm_loadu_ps(p), v1 = _mm_loadu_ps(p + 4);
      const __m128 v2 = _mm_loadu_ps(p + 8), v3 = _mm_loadu_ps(p + 12);
      a0 = _mm_add_ps(a0, _mm_mul_ps(c, v0));
      a0 = _mm_add_ps(a0, _mm_mul_ps(d, _mm_shuffle_ps(v0, v0, 0xB1)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(c, v1));
      a1 = _mm_add_ps(a1, _mm_mul_ps(d, _mm_shuffle_ps(v1, v1, 0xB1)));
      a2 = _mm_add_ps(a2, _mm_mul_ps(c, v2));
      a2 = _mm_add_ps(a2, _mm_mul_ps(d, _mm_shuffle_ps(v2, v2, 0xB1)));
      a3 = _mm_add_ps(a3, _mm_mul_ps(c, v3));
      a3 = _mm_add_ps(a3, _mm_mul_ps(d, _mm_shuffle_ps(v3, v3, 0xB1)));
    }
    _mm_storeu_ps(y + j, a0);
    _mm_storeu_ps(y + j + 4, a1);
    _mm_storeu_ps(y + j + 8, a2);
    _mm_storeu_ps(y + j + 12, a3);
  }
  KernelCplxScalar(x, hr, hi, T, y, j, m);
}

// The AVX-512 machines run the AVX2 forms (with FMA) of these loops.
bool UseAvx2() {
  const SimdPath p = ActiveSimdPath();
  return p == SimdPath::Avx2 || p == SimdPath::Avx512;
}

// a[i] *= b[i] over complex floats, four at a time.
__attribute__((target("avx2,fma"))) void MulSpectrumAvx2(c32* a, const c32* b, int n) {
  float* x = reinterpret_cast<float*>(a);
  const float* y = reinterpret_cast<const float*>(b);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256 va = _mm256_loadu_ps(x + 2 * i);
    const __m256 vb = _mm256_loadu_ps(y + 2 * i);
    const __m256 re = _mm256_moveldup_ps(vb);
    const __m256 im = _mm256_movehdup_ps(vb);
    const __m256 sw = _mm256_permute_ps(va, 0xB1);
    _mm256_storeu_ps(x + 2 * i, _mm256_fmaddsub_ps(va, re, _mm256_mul_ps(sw, im)));
  }
  for (; i < n; ++i) {
    const float ar = a[i].real(), ai = a[i].imag(), br = b[i].real(), bi = b[i].imag();
    a[i] = c32(std::fma(ar, br, -(ai * bi)), std::fma(ai, br, ar * bi));
  }
}
#endif

// Written out rather than std::complex's operator*, whose NaN handling makes
// it a library call per element.
void MulSpectrum(c32* a, const c32* b, int n) {
#ifdef PXK_X86
  if (UseAvx2()) return MulSpectrumAvx2(a, b, n);
#endif
  for (int i = 0; i < n; ++i) {
    const float ar = a[i].real(), ai = a[i].imag(), br = b[i].real(), bi = b[i].imag();
    a[i] = c32(ar * br - ai * bi, ai * br + ar * bi);
  }
}

void KernelReal(const float* x, const float* h, int T, int s, float* y, int m) {
#ifdef PXK_X86
  if (UseAvx2()) return KernelRealAvx2(x, h, T, s, y, m);
  if (ActiveSimdPath() == SimdPath::Sse) return KernelRealSse(x, h, T, s, y, m);
#endif
  KernelRealScalar(x, h, T, s, y, 0, m);
}

void KernelCplx(const float* x, const float* hr, const float* hi, int T, float* y, int m) {
#ifdef PXK_X86
  if (UseAvx2()) return KernelCplxAvx2(x, hr, hi, T, y, m);
  if (ActiveSimdPath() == SimdPath::Sse) return KernelCplxSse(x, hr, hi, T, y, m);
#endif
  KernelCplxScalar(x, hr, hi, T, y, 0, m);
}

int NextPow2(long v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Cost of one complex float transform per point, by order (ns; only the
// ratios between sizes matter), for a measured plan and for FFTW's estimate.
// From 256 points on they are fitted to whole overlap-save blocks -- both
// transforms and the rest, as BM_FirBlockChoice times each block size on
// one pinned core -- rather than to transforms timed alone: inside the
// filter, 4096-point blocks cost barely more per point than 2048-point ones
// and 65536-point blocks more than the lone transform suggests, as the
// block's four buffers leave the caches later and sooner than one transform's.
// Both grow with the size faster than log2 once the block leaves L1, the
// estimate faster from 4096 points on (1.4-2.3x the measured plan there).
// The 64-point figure includes the fixed cost of a call, which a block that
// short does not amortise (measured against 128 points at 11 to 32 taps).
constexpr double kFftNsPerPoint[] = {0.2,  0.2, 0.2,  0.25, 0.3,  0.45, 0.75, 0.65, 0.79, 0.9,
                                     0.95, 1.0, 1.02, 1.57, 1.95, 2.65, 3.8,  4.5};
constexpr double kEstimateFftNsPerPoint[] = {0.2,  0.2, 0.2, 0.25, 0.3,  0.45, 0.75, 0.65, 0.79, 0.9,
                                             0.95, 1.0, 1.6, 2.2,  3.7,  4.35, 5.5,  6.3};
constexpr int kMaxModelOrder = 17;
// Per point of a block besides the two transforms: the spectrum product and
// the staging copies.
constexpr double kBlockNsPerPoint = 0.4;

std::atomic<int> gForcedBlock{0};

// Overlap-save block size: the power of two with the least cost per output
// sample, (two transforms + the rest) / (L - taps + 1) new outputs, and that
// cost. Each size is costed as the plan it would get: the measured one when
// the wisdom holds it, else the estimate. Real data packs two blocks into
// one transform, which halves every candidate alike.
int OverlapSaveBlock(int taps, double* costOut = nullptr) {
  int best = 0;
  double bestCost = 0.0;
  for (int order = 6; order <= kMaxModelOrder; ++order) {
    const int L = 1 << order;
    if (L < 2 * taps) continue;  // fewer new outputs per block than history
    const double perPoint = MeasuredFftPlanReady(L) ? kFftNsPerPoint[order] : kEstimateFftNsPerPoint[order];
    const double cost = L * (2.0 * perPoint + kBlockNsPerPoint) / (L - taps + 1);
    if (best == 0 || cost < bestCost) {
      best = L;
      bestCost = cost;
    }
  }
  if (costOut) *costOut = best != 0 ? bestCost : 0.0;
  // Filters too long for the table: twice their length.
  return best != 0 ? best : NextPow2(2L * taps);
}

// The direct form's cost per output sample in the units of the table above
// (same core, bench/fft_plans_bench.cpp BM_FirForced): a multiply-add chain
// per tap, twice as long for complex taps, and a fixed part for the staging.
constexpr double kDirectNsPerRealTap = 0.07;
constexpr double kDirectNsPerComplexTap = 0.131;
constexpr double kDirectNsPerSample = 0.22;

// Whether overlap-save is the cheaper form. Choosing by cost rather than by a
// fixed count puts the hand-over where both forms cost about the same, so one
// tap more never costs a jump in time.
bool FftIsCheaper(int taps, bool complexTaps) {
  double fft = 0.0;
  OverlapSaveBlock(taps, &fft);
  if (fft <= 0.0) return true;  // beyond the table: far past any direct form
  const double direct = kDirectNsPerSample + taps * (complexTaps ? kDirectNsPerComplexTap : kDirectNsPerRealTap);
  return fft < direct;
}

}  // namespace

namespace detail {

bool FirEngine::Setup(const float* re, const float* im, int n, int stride, FirAlgorithm alg) {
  Release();
  if (!re || n < 1 || (stride != 1 && stride != 2) || n > (1 << 24)) return false;
  const bool cplx = (im != nullptr) && std::any_of(im, im + n, [](float v) { return v != 0.0f; });
  bool useFft = false;
  switch (alg) {
    case FirAlgorithm::Direct: useFft = false; break;
    case FirAlgorithm::Fft: useFft = true; break;
    case FirAlgorithm::Auto:
      useFft = FftIsCheaper(n, cplx);
      break;
  }
  // Complex taps on real samples do not exist in this layer.
  if (cplx && stride != 2) return false;
  const int hist = n - 1;
  bool ok = true;
  if (!useFft) {
    hr_ = Alloc<float>(n);
    if (cplx) hi_ = Alloc<float>(n);
    stage_ = Alloc<float>(static_cast<long>(hist + kChunk) * stride);
    ok = hr_ && stage_ && (!cplx || hi_);
    if (ok) {
      for (int k = 0; k < n; ++k) {
        hr_[k] = re[n - 1 - k];
        if (cplx) hi_[k] = im[n - 1 - k];
      }
    }
  } else {
    L_ = OverlapSaveBlock(n);
    const int forced = gForcedBlock.load(std::memory_order_relaxed);
    if (forced >= 2 * n && (forced & (forced - 1)) == 0) L_ = forced;
    B_ = L_ - hist;
    tb_ = Alloc<c32>(L_);
    fb_ = Alloc<c32>(L_);
    ob_ = Alloc<c32>(L_);
    H_ = Alloc<c32>(L_);
    if (stride == 1) rs_ = Alloc<float>(static_cast<long>(hist) + 2L * B_);
    ok = tb_ && fb_ && ob_ && H_ && (stride == 2 || rs_) && dft_.Init(L_, kFftNoDiv);
    if (ok) {
      // The inverse transform's 1/L is folded into the taps' spectrum.
      const float inv = 1.0f / static_cast<float>(L_);
      for (int i = 0; i < L_; ++i)
        tb_[i] = i < n ? c32(re[i] * inv, cplx ? im[i] * inv : 0.0f) : c32(0.0f, 0.0f);
      dft_.Forward(tb_, H_);
    }
  }
  if (!ok) {
    Release();
    return false;
  }
  taps_ = n;
  stride_ = stride;
  fft_ = useFft;
  Reset();
  return true;
}

void FirEngine::Release() {
  for (float** p : {&hr_, &hi_, &stage_, &rs_}) {
    AlignedFree(*p);
    *p = nullptr;
  }
  for (c32** p : {&tb_, &fb_, &ob_, &H_}) {
    AlignedFree(*p);
    *p = nullptr;
  }
  dft_.Release();
  taps_ = 0;
  L_ = B_ = 0;
  fft_ = false;
}

void FirEngine::Reset() {
  if (taps_ < 1) return;
  const std::size_t hist = static_cast<std::size_t>(taps_ - 1);
  if (!fft_) {
    std::memset(stage_, 0, sizeof(float) * hist * static_cast<std::size_t>(stride_));
  } else if (stride_ == 2) {
    std::memset(static_cast<void*>(tb_), 0, sizeof(c32) * hist);
  } else {
    std::memset(rs_, 0, sizeof(float) * hist);
  }
}

void FirEngine::Run(const float* src, float* dst, int count) {
  if (taps_ < 1 || count < 1 || !src || !dst) return;
  if (!fft_) return RunDirect(src, dst, count);
  if (stride_ == 2)
    return RunFftComplex(reinterpret_cast<const c32*>(src), reinterpret_cast<c32*>(dst), count);
  RunFftReal(src, dst, count);
}

void FirEngine::RunDirect(const float* src, float* dst, int count) {
  const long s = stride_;
  const long hist = static_cast<long>(taps_ - 1) * s;
  long left = static_cast<long>(count) * s;
  while (left > 0) {
    const int m = static_cast<int>(std::min<long>(left, kChunk * s));
    // The chunk is staged before any output is written, so dst may be src.
    std::memmove(stage_ + hist, src, sizeof(float) * static_cast<std::size_t>(m));
    if (hi_)
      KernelCplx(stage_, hr_, hi_, taps_, dst, m);
    else
      KernelReal(stage_, hr_, taps_, static_cast<int>(s), dst, m);
    std::memmove(stage_, stage_ + m, sizeof(float) * static_cast<std::size_t>(hist));
    src += m;
    dst += m;
    left -= m;
  }
}

void FirEngine::RunFftComplex(const c32* src, c32* dst, int count) {
  const int hist = taps_ - 1;
  while (count > 0) {
    const int m = std::min(count, B_);
    std::memmove(static_cast<void*>(tb_ + hist), src, sizeof(c32) * static_cast<std::size_t>(m));
    if (m < B_)
      std::memset(static_cast<void*>(tb_ + hist + m), 0,
                  sizeof(c32) * static_cast<std::size_t>(B_ - m));
    dft_.Forward(tb_, fb_);
    MulSpectrum(fb_, H_, L_);
    dft_.Inverse(fb_, ob_);
    std::memmove(static_cast<void*>(dst), ob_ + hist, sizeof(c32) * static_cast<std::size_t>(m));
    std::memmove(static_cast<void*>(tb_), tb_ + m, sizeof(c32) * static_cast<std::size_t>(hist));
    src += m;
    dst += m;
    count -= m;
  }
}

// Real samples with real taps: two consecutive blocks ride in the real and
// imaginary parts of one complex transform, since the filter keeps them apart.
void FirEngine::RunFftReal(const float* src, float* dst, int count) {
  const int hist = taps_ - 1;
  while (count > 0) {
    const int m = std::min(count, 2 * B_);
    std::memmove(rs_ + hist, src, sizeof(float) * static_cast<std::size_t>(m));
    const int total = hist + m;
    for (int i = 0; i < L_; ++i) {
      const float re = i < total ? rs_[i] : 0.0f;
      const float im = i + B_ < total ? rs_[i + B_] : 0.0f;
      tb_[i] = c32(re, im);
    }
    dft_.Forward(tb_, fb_);
    MulSpectrum(fb_, H_, L_);
    dft_.Inverse(fb_, ob_);
    const int first = std::min(m, B_);
    for (int i = 0; i < first; ++i) dst[i] = ob_[hist + i].real();
    for (int i = first; i < m; ++i) dst[i] = ob_[hist + i - B_].imag();
    std::memmove(rs_, rs_ + m, sizeof(float) * static_cast<std::size_t>(hist));
    src += m;
    dst += m;
    count -= m;
  }
}

}  // namespace detail

bool FirComplex32::SetTaps(const float* taps, int n, FirAlgorithm alg) {
  return e_.Setup(taps, nullptr, n, 2, alg);
}

bool FirComplex32::SetTaps(const c32* taps, int n, FirAlgorithm alg) {
  e_.Release();
  if (!taps || n < 1) return false;
  float* re = static_cast<float*>(AlignedMalloc(sizeof(float) * static_cast<std::size_t>(n) * 2));
  if (!re) return false;
  float* im = re + n;
  for (int k = 0; k < n; ++k) {
    re[k] = taps[k].real();
    im[k] = taps[k].imag();
  }
  const bool ok = e_.Setup(re, im, n, 2, alg);
  AlignedFree(re);
  return ok;
}

void FirComplex32::Filter(const c32* src, c32* dst, int n) {
  e_.Run(reinterpret_cast<const float*>(src), reinterpret_cast<float*>(dst), n);
}

bool FirReal32::SetTaps(const float* taps, int n, FirAlgorithm alg) {
  return e_.Setup(taps, nullptr, n, 1, alg);
}

void FirReal32::Filter(const float* src, float* dst, int n) { e_.Run(src, dst, n); }

namespace {
template <typename T>
void ConvolveImpl(const T* a, int na, const T* b, int nb, T* dst) {
  if (!a || !b || !dst || na < 1 || nb < 1) return;
  if (static_cast<long>(na) + nb - 1 > INT_MAX) return;
  const int n = na + nb - 1;
  for (int i = 0; i < n; ++i) {
    const int k0 = std::max(0, i - (nb - 1));
    const int k1 = std::min(i, na - 1);
    double acc = 0.0;
    for (int k = k0; k <= k1; ++k) acc += static_cast<double>(a[k]) * static_cast<double>(b[i - k]);
    dst[i] = static_cast<T>(acc);
  }
}
}  // namespace

void ForceOverlapSaveBlock(int L) noexcept { gForcedBlock.store(L, std::memory_order_relaxed); }

void Convolve(const float* a, int na, const float* b, int nb, float* dst) {
  ConvolveImpl(a, na, b, nb, dst);
}
void Convolve(const double* a, int na, const double* b, int nb, double* dst) {
  ConvolveImpl(a, na, b, nb, dst);
}

}  // namespace pxk
