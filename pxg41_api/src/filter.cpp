#include "filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "pxk/assert.h"
#include "pxk/design.h"
#include "pxk/simd.h"
#include "pxk/vector.h"

// ---- resample plan ------------------------------------------------------------------------

int InterpolationTapCount(int factor) {
  PXG_ASSERT(factor >= 1 && factor <= 1024);
  // trunc(4 / (0.2 / f)) is 20 f; kept in integers so 3 and 6 cannot round down.
  const int minimum = 20 * factor;
  int p = 2;
  while (p < minimum) p *= 2;
  return p + 1;
}

void ResampleState::SetFactors(int l1, int l2, int l3) {
  PXG_ASSERT(l1 >= 1 && l2 >= 1 && l3 >= 1);
  L1 = l1, L2 = l2, L3 = l3;
  passes = (l1 != 1) + (l2 != 1) + (l3 != 1);
  t1 = InterpolationTapCount(l1);
  t2 = InterpolationTapCount(l2);
  t3 = InterpolationTapCount(l3);
  outputRate = inputRate * l1 * l2 * l3;
  dac3x = outputRate < 34e6;
  delay = (l1 > 1 ? (t1 - 1) / 2 : 0) + (l2 > 1 ? l1 * (t2 - 1) / 2 : 0) + (l3 > 1 ? l1 * l2 * (t3 - 1) / 2 : 0);
}

// The SIMD helpers below pass 32-byte vectors between always-inlined
// functions of this file only; no call crosses an ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

struct PlanRow {
  double bound;
  int l1, l2, l3;
};

// A row applies when the rate lies strictly above its bound.
constexpr PlanRow kNormalRows[] = {
    {22e6, 1, 1, 1},          {12.5e6, 2, 1, 1},       {6.25e6, 4, 1, 1},       {3.125e6, 4, 2, 1},
    {1.5625e6, 4, 4, 1},      {781250, 4, 8, 1},       {390625, 4, 8, 2},       {195312.5, 4, 8, 4},
    {97656.25, 4, 8, 8},      {48828.125, 4, 8, 16},   {24414.0625, 4, 8, 32},  {12207.03125, 4, 8, 64},
};

// The first row also includes its bound.
constexpr PlanRow kLowFreqRows[] = {
    {26e6, 1, 1, 1},          {17e6, 2, 1, 1},         {11333333.333, 3, 1, 1}, {8.5e6, 4, 1, 1},
    {5666666.667, 6, 1, 1},   {4.25e6, 4, 2, 1},       {2833333.333, 6, 2, 1},  {2.125e6, 4, 4, 1},
    {1416666.667, 6, 4, 1},   {1062500, 4, 8, 1},      {708333.333, 6, 8, 1},   {531250, 4, 8, 2},
    {354166.667, 6, 8, 2},    {265625, 4, 8, 4},       {177083.333, 6, 8, 4},   {132812.5, 4, 8, 8},
    {88541.667, 6, 8, 8},     {66406.25, 4, 8, 16},    {44270.833, 6, 8, 16},   {33203.125, 4, 8, 32},
    {22135.417, 6, 8, 32},    {16601.5625, 4, 8, 64},  {11067.708, 6, 8, 64},
};

}  // namespace

ResampleState GetResampleState(double rate, bool lowFreqMode) {
  ResampleState state;
  state.inputRate = rate;
  const PlanRow* row = nullptr;
  if (lowFreqMode) {
    if (rate >= kLowFreqRows[0].bound) row = &kLowFreqRows[0];
    for (const PlanRow& r : kLowFreqRows)
      if (!row && rate > r.bound) row = &r;
  } else {
    for (const PlanRow& r : kNormalRows)
      if (!row && rate > r.bound) row = &r;
  }
  PXG_ASSERT_MSG(row != nullptr, "false");
  state.SetFactors(row->l1, row->l2, row->l3);
  if (lowFreqMode) {
    PXG_ASSERT_MSG(state.outputRate >= 22.0e6 && state.outputRate <= 55.0e6,
                   "state.outputRate >= 22.0e6 && state.outputRate <= 55.0e6");
  } else {
    PXG_ASSERT_MSG(state.outputRate > 22.0e6 && state.outputRate <= 55.0e6,
                   "state.outputRate > 22.0e6 && state.outputRate <= 55.0e6");
  }
  return state;
}

// ---- FIR helpers ----------------------------------------------------------------------------

void FIR_32fc::SetTaps(const c32* taps, int tapsLen, pxk::FirAlgorithm alg) {
  PXG_ASSERT_MSG(taps != nullptr, "taps");
  PXG_ASSERT_MSG(tapsLen > 0, "tapsLen > 0");
  taps_.assign(taps, taps + tapsLen);
  PXG_ASSERT_MSG(fir_.SetTaps(taps_.data(), tapsLen, alg), "spec != nullptr");
}

void FIR_32fc::Filter(const c32* in, c32* out, int n) {
  PXG_ASSERT_MSG(fir_.Ready(), "spec != nullptr");
  if (n <= 0) return;
  fir_.Filter(in, out, n);
}

void FIR_32fc::Flush() { fir_.Reset(); }

void FIR_32f::SetTaps(const float* taps, int tapsLen) {
  PXG_ASSERT_MSG(taps != nullptr, "taps");
  PXG_ASSERT_MSG(tapsLen > 0, "tapsLen > 0");
  taps_.assign(taps, taps + tapsLen);
  PXG_ASSERT_MSG(fir_.SetTaps(taps_.data(), tapsLen), "spec != nullptr");
}

void FIR_32f::Filter(const float* in, float* out, int n) {
  PXG_ASSERT_MSG(fir_.Ready(), "spec != nullptr");
  if (n <= 0) return;
  fir_.Filter(in, out, n);
}

void FIR_32f::Flush() { fir_.Reset(); }

bool GetLowpassFIRTaps_64f(double* taps, int n, double cutoff, pxk::Window win, bool normalise) {
  return pxk::LowpassTaps(taps, n, cutoff, win, normalise);
}

bool GetLowpassFIRTaps_32f(float* taps, int n, double cutoff, pxk::Window win, bool normalise) {
  return pxk::LowpassTaps(taps, n, cutoff, win, normalise);
}

void GetLowpassFIRTaps_64fc(c64* taps, int n, double cutoff, pxk::Window win, bool normalise) {
  PXG_ASSERT_MSG(cutoff < 0.5, "cutoff < 0.5");
  PXG_ASSERT_MSG(taps != nullptr, "taps");
  PXG_ASSERT_MSG(n > 0, "tapsLen > 0");
  std::vector<double> real(static_cast<std::size_t>(n));
  PXG_ASSERT_MSG(pxk::LowpassTaps(real.data(), n, cutoff, win, normalise), "cutoff > 0");
  for (int i = 0; i < n; ++i) taps[i] = c64(real[i], 0.0);
}

void GetLowpassFIRTaps_32fc(c32* taps, int n, double cutoff, pxk::Window win, bool normalise) {
  PXG_ASSERT_MSG(cutoff < 0.5, "cutoff < 0.5");
  PXG_ASSERT_MSG(taps != nullptr, "taps");
  PXG_ASSERT_MSG(n > 0, "tapsLen > 0");
  std::vector<float> real(static_cast<std::size_t>(n));
  PXG_ASSERT_MSG(pxk::LowpassTaps(real.data(), n, cutoff, win, normalise), "cutoff > 0");
  for (int i = 0; i < n; ++i) taps[i] = c32(real[i], 0.0f);
}

void NormalizeFilter_64fc(c64* taps, int n) { pxk::NormalizeEnergy(taps, n); }

void Upsample_32fc(const c32* src, int srcLen, c32* dst, int dstLen, int factor, int phase) {
  PXG_ASSERT_MSG(phase == 0, "phase == 0");
  PXG_ASSERT_MSG(factor >= 1, "factor >= 1");
  PXG_ASSERT_MSG(static_cast<long long>(dstLen) == static_cast<long long>(srcLen) * factor,
                 "dstLen == srcLen * factor");
  if (srcLen <= 0) return;
  PXG_ASSERT(src != nullptr && dst != nullptr);
  pxk::Zero(dst, dstLen);
  for (int i = 0; i < srcLen; ++i) dst[static_cast<long long>(i) * factor] = src[i];
}

// ---- polyphase interpolation ------------------------------------------------------------------

namespace {

// The SSE forms of the interpolation and the image-reject pair (the AVX2,
// AVX-512 and plain forms are in filter_simd.cpp). Eight-lane vectors: GCC
// and Clang split them into SSE pairs on the base x86-64 target.
typedef float v8sf __attribute__((vector_size(32)));
typedef int v8si __attribute__((vector_size(32)));

// The lane loops below have compile-time trip counts; unrolled, their
// accumulators live in registers.
#if defined(__clang__)
#define PXG_UNROLL _Pragma("unroll")
#else
#define PXG_UNROLL _Pragma("GCC unroll 16")
#endif

inline __attribute__((always_inline)) v8sf LoadU(const float* p) {
  v8sf v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline __attribute__((always_inline)) void StoreU(float* p, v8sf v) { std::memcpy(p, &v, sizeof v); }

inline __attribute__((always_inline)) c32 PairSum(v8sf a) {
  return c32((a[0] + a[2]) + (a[4] + a[6]), (a[1] + a[3]) + (a[5] + a[7]));
}

typedef double v4df __attribute__((vector_size(32)));
typedef long long v4di __attribute__((vector_size(32)));

// Four sums of four complex lanes each, as four adjacent complex outputs:
// lanes are added pairwise, (0 + 1) + (2 + 3), the same order as PairSum,
// moving whole complex values (64 bits) between vectors.
inline __attribute__((always_inline)) v8sf Reduce4(v8sf a0, v8sf a1, v8sf a2, v8sf a3) {
#if defined(__clang__)
#define PXG_SHUFFLE64(x, y, a, b, c, d) \
  ((v8sf)__builtin_shufflevector((v4df)(x), (v4df)(y), a, b, c, d))
#else
#define PXG_SHUFFLE64(x, y, a, b, c, d) ((v8sf)__builtin_shuffle((v4df)(x), (v4df)(y), v4di{a, b, c, d}))
#endif
  // [a0 01, a1 01, a0 23, a1 23] in lane pairs (each a complex sum of two).
  const v8sf t0 = PXG_SHUFFLE64(a0, a1, 0, 4, 2, 6) + PXG_SHUFFLE64(a0, a1, 1, 5, 3, 7);
  const v8sf t1 = PXG_SHUFFLE64(a2, a3, 0, 4, 2, 6) + PXG_SHUFFLE64(a2, a3, 1, 5, 3, 7);
  return PXG_SHUFFLE64(t0, t1, 0, 1, 4, 5) + PXG_SHUFFLE64(t0, t1, 2, 3, 6, 7);
#undef PXG_SHUFFLE64
}

inline __attribute__((always_inline)) v8sf SwapPairs(v8sf x) {
#if defined(__clang__)
  return __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6);
#else
  return __builtin_shuffle(x, v8si{1, 0, 3, 2, 5, 4, 7, 6});
#endif
}

// G sub-filters (from h, `floats` apart) for T consecutive inputs (windows
// 2 floats apart): G x T outputs, each over two accumulators (even and odd
// vectors of the window) so that enough independent sums are in flight to
// hide the adder latency. The order of every sum is fixed.
template <int G, int T>
inline __attribute__((always_inline)) void SubFilters(const float* x, const float* h, int floats, int L, c32* y) {
  v8sf acc[T][G][2] = {};
  int i = 0;
  for (; i + 16 <= floats; i += 16) {
    PXG_UNROLL
    for (int t = 0; t < T; ++t) {
      const v8sf x0 = LoadU(x + 2 * t + i), x1 = LoadU(x + 2 * t + i + 8);
      PXG_UNROLL
      for (int g = 0; g < G; ++g) {
        acc[t][g][0] += LoadU(h + g * floats + i) * x0;
        acc[t][g][1] += LoadU(h + g * floats + i + 8) * x1;
      }
    }
  }
  if (i < floats) {
    PXG_UNROLL
    for (int t = 0; t < T; ++t) {
      const v8sf x0 = LoadU(x + 2 * t + i);
      PXG_UNROLL
      for (int g = 0; g < G; ++g) acc[t][g][0] += LoadU(h + g * floats + i) * x0;
    }
  }
  v8sf sum[T * G];
  PXG_UNROLL
  for (int t = 0; t < T; ++t)
    PXG_UNROLL
    for (int g = 0; g < G; ++g) sum[t * G + g] = acc[t][g][0] + acc[t][g][1];
  if constexpr (G * T == 4) {
    // Adjacent outputs (G phases of one input, or every phase of two): one
    // vector reduction and one store.
    if (T == 1 || G == L) {
      StoreU(reinterpret_cast<float*>(y), Reduce4(sum[0], sum[1], sum[2], sum[3]));
      return;
    }
  }
  PXG_UNROLL
  for (int t = 0; t < T; ++t)
    PXG_UNROLL
    for (int g = 0; g < G; ++g) y[static_cast<long>(t) * L + g] = PairSum(sum[t * G + g]);
}

// count inputs (input t is the newest sample of the window starting at
// stage + 2 t) into count x L outputs.
void PolyphaseChunk(const float* stage, const float* h, int L, int floats, int count, c32* out) {
  int t = 0;
  if (L == 2) {
    for (; t + 2 <= count; t += 2) SubFilters<2, 2>(stage + 2 * t, h, floats, L, out + static_cast<long>(t) * L);
  }
  for (; t < count; ++t) {
    const float* x = stage + 2 * t;
    c32* y = out + static_cast<long>(t) * L;
    int p = 0;
    for (; p + 4 <= L; p += 4) SubFilters<4, 1>(x, h + static_cast<long>(p) * floats, floats, L, y + p);
    for (; p + 3 <= L; p += 3) SubFilters<3, 1>(x, h + static_cast<long>(p) * floats, floats, L, y + p);
    for (; p + 2 <= L; p += 2) SubFilters<2, 1>(x, h + static_cast<long>(p) * floats, floats, L, y + p);
    for (; p < L; ++p) SubFilters<1, 1>(x, h + static_cast<long>(p) * floats, floats, L, y + p);
  }
}

// I from the real part of filter A, Q from the imaginary part of filter B:
// per tap, [I Q] += [ar br] x + [-ai bi] swap(x). Four outputs per vector,
// V vectors at a time for independent sums.
template <int V>
inline __attribute__((always_inline)) void ImageRejectBlock(const float* x, const float* c1, const float* c2, int taps,
                                                            float* out) {
  v8sf a[V] = {}, b[V] = {};
  for (int k = 0; k < taps; ++k) {
    const v8sf p = LoadU(c1 + 8 * k), q = LoadU(c2 + 8 * k);
    PXG_UNROLL
    for (int v = 0; v < V; ++v) {
      const v8sf xv = LoadU(x + 8 * v + 2 * k);
      a[v] += p * xv;
      b[v] += q * SwapPairs(xv);
    }
  }
  PXG_UNROLL
  for (int v = 0; v < V; ++v) StoreU(out + 8 * v, a[v] + b[v]);
}

void ImageRejectChunk(const float* stage, const float* c1, const float* c2, int taps, int count, float* out) {
  int t = 0;
  for (; t + 16 <= count; t += 16) ImageRejectBlock<4>(stage + 2 * t, c1, c2, taps, out + 2 * t);
  for (; t + 4 <= count; t += 4) ImageRejectBlock<1>(stage + 2 * t, c1, c2, taps, out + 2 * t);
  for (; t < count; ++t) {
    const float* x = stage + 2 * t;
    float a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    for (int k = 0; k < taps; ++k) {
      a0 += c1[8 * k] * x[2 * k];
      a1 += c1[8 * k + 1] * x[2 * k + 1];
      b0 += c2[8 * k] * x[2 * k + 1];
      b1 += c2[8 * k + 1] * x[2 * k];
    }
    out[2 * t] = a0 + b0;
    out[2 * t + 1] = a1 + b1;
  }
}

}  // namespace

void PolyphaseInterpolator::SetTaps(const float* taps, int tapsLen, int factor) {
  PXG_ASSERT_MSG(taps != nullptr, "taps");
  PXG_ASSERT_MSG(tapsLen > 0, "tapsLen > 0");
  PXG_ASSERT(factor >= 1);
  factor_ = factor;
  const int perPhase = (tapsLen + factor - 1) / factor;
  width_ = (perPhase + 3) / 4 * 4;
  coeffs_.assign(static_cast<std::size_t>(factor) * 2 * width_, 0.0f);
  for (int p = 0; p < factor; ++p) {
    float* h = coeffs_.data() + static_cast<std::size_t>(p) * 2 * width_;
    for (int j = 0; j < width_; ++j) {
      const long k = p + static_cast<long>(j) * factor;
      const float g = k < tapsLen ? taps[k] : 0.0f;
      // Sub-filter tap j multiplies the input j samples back: reversed.
      h[2 * (width_ - 1 - j)] = g;
      h[2 * (width_ - 1 - j) + 1] = g;
    }
  }

  // A low-pass cut at 1 / (2 factor) crosses zero every factor taps from its
  // centre, so one sub-filter is a single tap and its other taps are
  // rounding residue; the windows end in zeros too. Taps below 1e-9 of the
  // largest at either end of a sub-filter are left out, which changes no
  // output by more than single-precision rounding.
  float largest = 0.0f;
  for (int k = 0; k < tapsLen; ++k) largest = std::max(largest, std::fabs(taps[k]));
  const float negligible = largest * 1e-9f;
  struct Span {
    int offset = 0, count = 0;
  };
  std::vector<Span> spans(static_cast<std::size_t>(factor));
  phaseTaps_.clear();
  for (int p = 0; p < factor; ++p) {
    int lo = -1, hi = -1;
    for (int j = 0; j < width_; ++j) {
      const long k = p + static_cast<long>(j) * factor;
      if (k < tapsLen && std::fabs(taps[k]) > negligible) {
        if (lo < 0) lo = j;
        hi = j;
      }
    }
    Span& s = spans[static_cast<std::size_t>(p)];
    if (lo >= 0) {
      s.offset = width_ - 1 - hi;
      s.count = hi - lo + 1;
      for (int i = 0; i < s.count; ++i) phaseTaps_.push_back(taps[p + static_cast<long>(hi - i) * factor]);
    }
  }
  groups_.clear();
  std::size_t at = 0;
  for (int p = 0; p < factor;) {
    filter_simd::PhaseGroup g;
    g.first = p;
    g.offset = spans[static_cast<std::size_t>(p)].offset;
    g.count = spans[static_cast<std::size_t>(p)].count;
    while (p < factor && g.phases < 4 && spans[static_cast<std::size_t>(p)].offset == g.offset &&
           spans[static_cast<std::size_t>(p)].count == g.count) {
      ++g.phases;
      ++p;
    }
    g.taps = phaseTaps_.data() + at;
    at += static_cast<std::size_t>(g.phases) * static_cast<std::size_t>(g.count);
    groups_.push_back(g);
  }
  tile_.assign(static_cast<std::size_t>(factor) * kTileStride, c32(0.0f, 0.0f));
  stage_.assign(static_cast<std::size_t>(width_ - 1 + kChunk + filter_simd::kPadSamples), c32(0.0f, 0.0f));
}

void PolyphaseInterpolator::Flush() { std::fill(stage_.begin(), stage_.end(), c32(0.0f, 0.0f)); }

void PolyphaseInterpolator::Interpolate(const c32* src, c32* dst, int n) {
  PXG_ASSERT_MSG(factor_ > 0, "spec != nullptr");
  const int history = width_ - 1;
  c32* stage = stage_.data();
  const bool sse = pxk::ActiveSimdPath() == pxk::SimdPath::Sse;
  for (int done = 0; done < n;) {
    const int c = std::min(kChunk, n - done);
    pxk::Copy(src + done, stage + history, c);
    c32* out = dst + static_cast<long>(done) * factor_;
    if (sse) {
      PolyphaseChunk(reinterpret_cast<const float*>(stage), coeffs_.data(), factor_, 2 * width_, c, out);
    } else {
      float* tile = reinterpret_cast<float*>(tile_.data());
      for (int t = 0; t < c; t += kTile) {
        const int m = std::min(kTile, c - t);
        filter_simd::PolyphaseTile(reinterpret_cast<const float*>(stage + t), groups_.data(),
                                   static_cast<int>(groups_.size()), m, tile, kTileStride);
        filter_simd::InterleavePhases(tile, kTileStride, factor_, m,
                                      reinterpret_cast<float*>(out + static_cast<long>(t) * factor_));
      }
    }
    pxk::Move(stage + c, stage, history);
    done += c;
  }
}

// ---- image-reject pair ----------------------------------------------------------------------

void ImageRejectPair::SetTaps(const c32* a, const c32* b, int tapsLen) {
  PXG_ASSERT_MSG(a != nullptr && b != nullptr, "taps");
  PXG_ASSERT_MSG(tapsLen > 0, "tapsLen > 0");
  taps_ = tapsLen;
  c1_.assign(static_cast<std::size_t>(8) * tapsLen, 0.0f);
  c2_.assign(static_cast<std::size_t>(8) * tapsLen, 0.0f);
  padded_ = filter_simd::ImageRejectPaddedTaps(tapsLen);
  cu_.assign(static_cast<std::size_t>(16) * padded_, 0.0f);
  cw_.assign(static_cast<std::size_t>(16) * padded_, 0.0f);
  for (int k = 0; k < tapsLen; ++k) {
    // Reversed: tap k multiplies the input k samples back.
    const int r = tapsLen - 1 - k;
    const int rp = padded_ - 1 - k;
    for (int lane = 0; lane < 4; ++lane) {
      c1_[8 * r + 2 * lane] = a[k].real();
      c1_[8 * r + 2 * lane + 1] = b[k].real();
      c2_[8 * r + 2 * lane] = -a[k].imag();
      c2_[8 * r + 2 * lane + 1] = b[k].imag();
    }
    for (int lane = 0; lane < 8; ++lane) {
      cu_[16 * rp + 2 * lane] = a[k].real();
      cu_[16 * rp + 2 * lane + 1] = -a[k].imag();
      cw_[16 * rp + 2 * lane] = b[k].imag();
      cw_[16 * rp + 2 * lane + 1] = b[k].real();
    }
  }
  stage_.assign(static_cast<std::size_t>(padded_ - 1 + kChunk + filter_simd::kPadSamples), c32(0.0f, 0.0f));
}

void ImageRejectPair::Flush() { std::fill(stage_.begin(), stage_.end(), c32(0.0f, 0.0f)); }

void ImageRejectPair::Apply(const c32* in, c32* out, int n) {
  PXG_ASSERT_MSG(taps_ > 0, "spec != nullptr");
  const int history = padded_ - 1;
  c32* stage = stage_.data();
  const bool sse = pxk::ActiveSimdPath() == pxk::SimdPath::Sse;
  for (int done = 0; done < n;) {
    const int c = std::min(kChunk, n - done);
    pxk::Copy(in + done, stage + history, c);
    if (sse)
      ImageRejectChunk(reinterpret_cast<const float*>(stage + (padded_ - taps_)), c1_.data(), c2_.data(), taps_, c,
                       reinterpret_cast<float*>(out + done));
    else
      filter_simd::ImageRejectRun(reinterpret_cast<const float*>(stage), cu_.data(), cw_.data(), taps_, c,
                                  reinterpret_cast<float*>(out + done));
    pxk::Move(stage + c, stage, history);
    done += c;
  }
}

// ---- interpolation cascade --------------------------------------------------------------------

void FilterMultiPass::SetResampleState(const ResampleState& state) {
  // Stage k runs factor Lk for k up to passes: the factors that differ from 1
  // must come first.
  PXG_ASSERT((state.L1 != 1 || state.L2 == 1) && (state.L2 != 1 || state.L3 == 1));
  state_ = state;
  if (!workBuffer) {
    workBuffer.reset(static_cast<c32*>(pxk::AlignedMalloc(sizeof(c32) * kWorkBufferSize)));
    PXG_ASSERT_MSG(workBuffer != nullptr, "workBuffer");
  }
  if (!tileBuffer) {
    tileBuffer.reset(static_cast<c32*>(pxk::AlignedMalloc(sizeof(c32) * kTileSize)));
    PXG_ASSERT_MSG(tileBuffer != nullptr, "tileBuffer");
  }
  const int factors[3] = {state.L1, state.L2, state.L3};
  const int taps[3] = {state.t1, state.t2, state.t3};
  std::vector<c32> designed;
  std::vector<float> real;
  for (int k = 0; k < state.passes; ++k) {
    designed.assign(static_cast<std::size_t>(taps[k]), c32());
    GetLowpassFIRTaps_32fc(designed.data(), taps[k], 0.5 / factors[k], pxk::Window::Blackman, true);
    real.resize(designed.size());
    for (std::size_t i = 0; i < designed.size(); ++i) real[i] = designed[i].real();
    stages_[k].SetTaps(real.data(), taps[k], factors[k]);
  }
}

void FilterMultiPass::Work(c32* in, c32* out, int n, double scale) {
  if (n <= 0) return;
  PXG_ASSERT(in != nullptr && out != nullptr);
  PXG_ASSERT_MSG(std::isfinite(scale), "scale is finite");
  const int ratio = state_.ResampleRatio();
  const long long outputLen = static_cast<long long>(n) * ratio;
  PXG_ASSERT_MSG(workBuffer != nullptr, "spec != nullptr");
  PXG_ASSERT_MSG(outputLen < kWorkBufferSize, "outputLen < (int)workBuffer.size()");
  pxk::MulC(reinterpret_cast<const float*>(in), static_cast<float>(scale * ratio), reinterpret_cast<float*>(in),
            2 * n);
  c32* work = workBuffer.get();
  const int L2 = state_.L2;
  switch (state_.passes) {
    case 0:
      pxk::Copy(in, out, n);
      break;
    case 1:
      stages_[0].Interpolate(in, out, n);
      break;
    case 2:
      stages_[1].Interpolate(in, work, n);
      stages_[0].Interpolate(work, out, n * L2);
      break;
    default:
      // The intermediate result fits in out: it is shorter than the final one.
      stages_[2].Interpolate(in, out, n);
      stages_[1].Interpolate(out, work, n * state_.L3);
      stages_[0].Interpolate(work, out, n * state_.L3 * L2);
      break;
  }
}
