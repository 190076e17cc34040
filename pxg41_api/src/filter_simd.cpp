/*
 * Holds the inner loops of the filter chain in a plain, an AVX2 and, where it pays, an AVX-512
 * form. The entry points at the end return on empty work and ask for the current form on each
 * call. PolyphaseTile writes one tile row per phase, and InterleavePhases then turns those rows
 * into consecutive output samples; the image-reject, tone and streaming loops stand alone. No
 * filter history or phase is kept here: callers pass pointers to it. The vector forms work in
 * whole vectors, so inputs and tile rows need spare samples behind them, while final outputs are
 * written exactly to their count.
 */
#include "filter_simd.h"

#include <cstdint>
#include <cstring>

#include "pxk/assert.h"
#include "pxk/simd.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define PXG_FILTER_X86 1
#endif

namespace filter_simd {
namespace {

// Avx512 also implies the AVX2 code, since some loops have no AVX-512 form and both vector
// settings then share the AVX2 one.
enum class Isa { Plain, Avx2, Avx512 };

// The vector loops below have compile-time trip counts; unrolled, their
// accumulators live in registers.
#define PXG_UNROLL _Pragma("GCC unroll 16")

Isa Current() {
#ifdef PXG_FILTER_X86
  // Asked again on every call rather than cached, so a change of the active path takes effect with
  // the next block. Any path other than the two named here runs the plain forms.
  switch (pxk::ActiveSimdPath()) {
    case pxk::SimdPath::Avx512: return Isa::Avx512;
    case pxk::SimdPath::Avx2: return Isa::Avx2;
    default: break;
  }
#endif
  return Isa::Plain;
}

// ---- plain forms ----------------------------------------------------------------------------

void PolyphasePlain(const float* x, const PhaseGroup* groups, int groupCount, int count, float* tile, int stride) {
  // Output t of a phase is the sum of h[i] times input t + offset + i. The taps are stored
  // reversed, so walking forward through the samples gives a convolution. This form computes
  // exactly count outputs per row.
  for (int k = 0; k < groupCount; ++k) {
    const PhaseGroup& grp = groups[k];
    for (int g = 0; g < grp.phases; ++g) {
      // The taps of a group's phases lie back to back, grp.count apiece: with 9 taps per phase,
      // phase 2 of the group starts at float 18.
      const float* h = grp.taps + static_cast<long>(g) * grp.count;
      // Rows are stride complex samples apart, hence the factor 2: row 3 with a stride of 300
      // starts at float 1800.
      float* y = tile + 2L * (grp.first + g) * stride;
      for (int t = 0; t < count; ++t) {
        const float* p = x + 2L * (t + grp.offset);
        float re = 0.0f, im = 0.0f;
        for (int i = 0; i < grp.count; ++i) {
          re += h[i] * p[2 * i];
          im += h[i] * p[2 * i + 1];
        }
        y[2 * t] = re;
        y[2 * t + 1] = im;
      }
    }
  }
}

void InterleavePlain(const float* tile, int stride, int L, int t0, int count, float* out) {
  // Sample t of row p becomes output t * L + p, so with L = 3, row 2, sample 5 lands at output 17.
  // A t0 above zero lets a vector form hand over the samples it has not done.
  for (int t = t0; t < count; ++t)
    for (int p = 0; p < L; ++p)
      std::memcpy(out + 2L * (static_cast<long>(t) * L + p), tile + 2L * (static_cast<long>(p) * stride + t),
                  2 * sizeof(float));
}

void ImageRejectPlain(const float* x, const float* cu, const float* cw, int taps, int t0, int count, float* out) {
  // The coefficient arrays repeat each tap's pair across 16 floats for the widest vectors, so this
  // form reads the first pair and steps by 16.
  for (int t = t0; t < count; ++t) {
    const float* p = x + 2L * t;
    float u0 = 0.0f, u1 = 0.0f, w0 = 0.0f, w1 = 0.0f;
    for (int k = 0; k < taps; ++k) {
      u0 += cu[16 * k] * p[2 * k];
      u1 += cu[16 * k + 1] * p[2 * k + 1];
      w0 += cw[16 * k] * p[2 * k];
      w1 += cw[16 * k + 1] * p[2 * k + 1];
    }
    out[2 * t] = u0 + u1;
    out[2 * t + 1] = w0 + w1;
  }
}

// Phasor lanes continue from z (updated), samples k0 .. len - 1.
void TonePlain(double* z, double wr, double wi, int k0, int len, float* tone32, const float* in, float* out) {
  // Lane j holds the phasor of sample k + j, so z must belong to sample k0 on entry, and (wr, wi)
  // must be the rotation over kToneLanes samples, not over one.
  for (int k = k0; k < len; k += kToneLanes) {
    for (int j = 0; j < kToneLanes && k + j < len; ++j) {
      const int i = k + j;
      const double zr = z[2 * j], zi = z[2 * j + 1];
      // Only the value used for mixing is narrowed to float. The recurrence itself stays in
      // double, which keeps rounding from building up quickly over a long run.
      const float tr = static_cast<float>(zr), ti = static_cast<float>(zi);
      // ToneRuns passes null here because it needs the mixed samples alone; a null in asks for the
      // tone alone.
      if (tone32) tone32[2 * i] = tr, tone32[2 * i + 1] = ti;
      if (in) {
        // Both halves of the input are read before either output is written, so in and out may be
        // the same buffer.
        const float xr = in[2 * i], xi = in[2 * i + 1];
        out[2 * i] = xr * tr - xi * ti;
        out[2 * i + 1] = xi * tr + xr * ti;
      }
    }
    // All lanes advance, even after a group cut short by len. The products use copies of the old
    // zr and zi, since the first store would otherwise spoil the second.
    for (int j = 0; j < kToneLanes; ++j) {
      const double zr = z[2 * j], zi = z[2 * j + 1];
      z[2 * j] = zr * wr - zi * wi;
      z[2 * j + 1] = zi * wr + zr * wi;
    }
  }
}

#ifdef PXG_FILTER_X86

// ---- AVX2 with FMA ---------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace avx2 {

// G phases are computed together over V vectors of four complex outputs, so one load of the input
// serves all G sub-filters. This works because the phases of a group share the same offset and tap
// count.
template <int G, int V>
void Group(const float* x, const PhaseGroup& grp, int count, float* tile, int stride) {
  const int n = grp.count;
  const float* h = grp.taps;
  const float* xs = x + 2L * grp.offset;
  // There is no tail loop: the last step writes a full 4 * V outputs per row. With count = 10 and
  // V = 2, 16 outputs are written, so the row stride must leave room for the excess and the input
  // must be readable as far.
  for (int t = 0; t < count; t += 4 * V) {
    __m256 acc[G][V];
    PXG_UNROLL
    for (int g = 0; g < G; ++g)
      PXG_UNROLL
      for (int v = 0; v < V; ++v) acc[g][v] = _mm256_setzero_ps();
    const float* p = xs + 2L * t;
    for (int i = 0; i < n; ++i, p += 2) {
      __m256 xv[V];
      PXG_UNROLL
      for (int v = 0; v < V; ++v) xv[v] = _mm256_loadu_ps(p + 8 * v);
      PXG_UNROLL
      for (int g = 0; g < G; ++g) {
        const __m256 c = _mm256_broadcast_ss(h + static_cast<long>(g) * n + i);
        PXG_UNROLL
        for (int v = 0; v < V; ++v) acc[g][v] = _mm256_fmadd_ps(c, xv[v], acc[g][v]);
      }
    }
    PXG_UNROLL
    for (int g = 0; g < G; ++g)
      PXG_UNROLL
      for (int v = 0; v < V; ++v)
        _mm256_storeu_ps(tile + 2L * ((grp.first + g) * static_cast<long>(stride) + t) + 8 * v, acc[g][v]);
  }
}

void Polyphase(const float* x, const PhaseGroup* groups, int groupCount, int count, float* tile, int stride) {
  for (int k = 0; k < groupCount; ++k) {
    // The shapes keep eight or nine accumulators busy whatever the number of phases. The default
    // case computes exactly four rows, so a group may not hold more than four phases.
    switch (groups[k].phases) {
      case 1: Group<1, 8>(x, groups[k], count, tile, stride); break;
      case 2: Group<2, 4>(x, groups[k], count, tile, stride); break;
      case 3: Group<3, 3>(x, groups[k], count, tile, stride); break;
      default: Group<4, 2>(x, groups[k], count, tile, stride); break;
    }
  }
}

// Complex samples as 64-bit lanes.
inline __m256d Row(const float* tile, long at) { return _mm256_castps_pd(_mm256_loadu_ps(tile + at)); }
inline void Put(float* out, __m256d v) { _mm256_storeu_ps(out, _mm256_castpd_ps(v)); }

void Interleave(const float* tile, int stride, int L, int count, float* out) {
  const long s = 2L * stride;
  int t = 0;
  if (L == 4) {
    for (; t + 4 <= count; t += 4) {
      const __m256d r0 = Row(tile, 2L * t), r1 = Row(tile, s + 2L * t);
      const __m256d r2 = Row(tile, 2 * s + 2L * t), r3 = Row(tile, 3 * s + 2L * t);
      // The unpacks work within 128-bit halves: a holds samples 0 and 2 of rows 0 and 1, b samples
      // 1 and 3, and c and d the same for rows 2 and 3. The permutes then join the low halves for
      // times 0 and 1 and the high halves for times 2 and 3.
      const __m256d a = _mm256_unpacklo_pd(r0, r1), b = _mm256_unpackhi_pd(r0, r1);
      const __m256d c = _mm256_unpacklo_pd(r2, r3), d = _mm256_unpackhi_pd(r2, r3);
      float* o = out + 8L * t;
      Put(o, _mm256_permute2f128_pd(a, c, 0x20));
      Put(o + 8, _mm256_permute2f128_pd(b, d, 0x20));
      Put(o + 16, _mm256_permute2f128_pd(a, c, 0x31));
      Put(o + 24, _mm256_permute2f128_pd(b, d, 0x31));
    }
  } else if (L == 2) {
    for (; t + 4 <= count; t += 4) {
      const __m256d r0 = Row(tile, 2L * t), r1 = Row(tile, s + 2L * t);
      // With two rows the unpacked pairs are already in output order within each half; a low-half
      // join gives times 0 and 1, a high-half join times 2 and 3.
      const __m256d a = _mm256_unpacklo_pd(r0, r1), b = _mm256_unpackhi_pd(r0, r1);
      float* o = out + 4L * t;
      Put(o, _mm256_permute2f128_pd(a, b, 0x20));
      Put(o + 8, _mm256_permute2f128_pd(a, b, 0x31));
    }
  }
  _mm256_zeroupper();
  // Finishes the up to three samples left by the vector loops. For any other L, t is still 0 and
  // the whole tile is done here.
  InterleavePlain(tile, stride, L, t, count, out);
}

// [u0 u1 | w0 w1] pairs of four outputs to [u0+u1 w0+w1] per output.
inline __m256 PairSums(__m256 u, __m256 w) {
  const __m256 s = _mm256_add_ps(_mm256_shuffle_ps(u, w, _MM_SHUFFLE(2, 0, 2, 0)),
                                 _mm256_shuffle_ps(u, w, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm256_permute_ps(s, _MM_SHUFFLE(3, 1, 2, 0));
}

// Four vectors of four outputs make a block of 16 outputs, held in eight accumulators.
constexpr int kIrV = 4;

inline __m256i LoadI(const float* p) { return _mm256_castps_si256(_mm256_loadu_ps(p)); }

// Complex samples j .. j + 3 of the window lo:hi, given mid (samples 2 .. 5,
// loaded once): shifts within 128-bit lanes instead of a load per tap that
// mostly straddles cache lines.
template <int J>
inline __m256 Window(__m256i lo, __m256i mid, __m256i hi) {
  // lo holds samples 0 1 | 2 3, mid 2 3 | 4 5 and hi 4 5 | 6 7. For J = 1, shifting mid:lo by one
  // sample in each half gives 1 2 | 3 4; for J = 3, hi:mid gives 3 4 | 5 6.
  if constexpr (J == 0) return _mm256_castsi256_ps(lo);
  if constexpr (J == 1) return _mm256_castsi256_ps(_mm256_alignr_epi8(mid, lo, 8));
  if constexpr (J == 2) return _mm256_castsi256_ps(mid);
  if constexpr (J == 3) return _mm256_castsi256_ps(_mm256_alignr_epi8(hi, mid, 8));
}

template <int J>
inline void ImageRejectTap(const __m256i* xa, const __m256i* xm, const float* cu, const float* cw, __m256* u,
                           __m256* w) {
  // Loads eight of the 16 floats stored per tap, which is enough because they repeat the same
  // pair.
  const __m256 a = _mm256_loadu_ps(cu + 16 * J), b = _mm256_loadu_ps(cw + 16 * J);
  PXG_UNROLL
  for (int v = 0; v < kIrV; ++v) {
    const __m256 xv = Window<J>(xa[v], xm[v], xa[v + 1]);
    u[v] = _mm256_fmadd_ps(a, xv, u[v]);
    w[v] = _mm256_fmadd_ps(b, xv, w[v]);
  }
}

// Always computes 16 outputs; the caller deals with a shorter rest.
inline void ImageRejectBlock(const float* x, const float* cu, const float* cw, int taps, float* out) {
  __m256 u[kIrV], w[kIrV];
  PXG_UNROLL
  for (int v = 0; v < kIrV; ++v) u[v] = w[v] = _mm256_setzero_ps();
  int k = 0;
  // Four taps per load of the window; the sums keep the order of one tap at
  // a time.
  for (; k + 4 <= taps; k += 4) {
    const float* p = x + 2 * k;
    // Five whole loads and four offset by two samples cover the 19 samples that four taps of 16
    // outputs need. The fifth load reads one sample further, which the input's padding must allow.
    __m256i xa[kIrV + 1], xm[kIrV];
    PXG_UNROLL
    for (int v = 0; v <= kIrV; ++v) xa[v] = LoadI(p + 8 * v);
    PXG_UNROLL
    for (int v = 0; v < kIrV; ++v) xm[v] = LoadI(p + 8 * v + 4);
    ImageRejectTap<0>(xa, xm, cu + 16 * k, cw + 16 * k, u, w);
    ImageRejectTap<1>(xa, xm, cu + 16 * k, cw + 16 * k, u, w);
    ImageRejectTap<2>(xa, xm, cu + 16 * k, cw + 16 * k, u, w);
    ImageRejectTap<3>(xa, xm, cu + 16 * k, cw + 16 * k, u, w);
  }
  // The tap count is the real one here, not the padded one, so up to three taps can remain and
  // each gets its own unaligned loads.
  for (; k < taps; ++k) {
    const __m256 a = _mm256_loadu_ps(cu + 16 * k), b = _mm256_loadu_ps(cw + 16 * k);
    PXG_UNROLL
    for (int v = 0; v < kIrV; ++v) {
      const __m256 xv = _mm256_loadu_ps(x + 2 * k + 8 * v);
      u[v] = _mm256_fmadd_ps(a, xv, u[v]);
      w[v] = _mm256_fmadd_ps(b, xv, w[v]);
    }
  }
  PXG_UNROLL
  for (int v = 0; v < kIrV; ++v) _mm256_storeu_ps(out + 8 * v, PairSums(u[v], w[v]));
}

void ImageReject(const float* x, const float* cu, const float* cw, int taps, int count, float* out) {
  int t = 0;
  for (; t + 4 * kIrV <= count; t += 4 * kIrV) ImageRejectBlock(x + 2L * t, cu, cw, taps, out + 2L * t);
  if (t < count) {
    // The last block is computed in full into a local buffer and only the count - t valid outputs
    // are copied, so out is never written past count.
    float rest[8 * kIrV];
    ImageRejectBlock(x + 2L * t, cu, cw, taps, rest);
    std::memcpy(out + 2L * t, rest, sizeof(float) * 2 * static_cast<std::size_t>(count - t));
  }
}

inline __m256 CMul(__m256 x, __m256 t) {
  // With x swapped to [xi xr], the product by ti gives [xi*ti xr*ti]. The fused step subtracts it
  // in even lanes and adds it in odd ones, giving xr*tr - xi*ti and xi*tr + xr*ti.
  return _mm256_fmaddsub_ps(x, _mm256_moveldup_ps(t),
                            _mm256_mul_ps(_mm256_permute_ps(x, 0xB1), _mm256_movehdup_ps(t)));
}

void Tone(double* z, double wr, double wi, int len, float* tone32, const float* in, float* out) {
  // Eight double phasors, two per vector. Unlike TonePlain, the loop stores to tone32 without
  // testing it, so it must have room for len samples.
  __m256d Z[4] = {_mm256_loadu_pd(z), _mm256_loadu_pd(z + 4), _mm256_loadu_pd(z + 8), _mm256_loadu_pd(z + 12)};
  const __m256d WR = _mm256_set1_pd(wr), WI = _mm256_set1_pd(wi);
  int k = 0;
  for (; k + kToneLanes <= len; k += kToneLanes) {
    __m128 t[4];
    PXG_UNROLL
    for (int v = 0; v < 4; ++v) {
      // The tone is taken before the step, so the first group uses the starting phasors unchanged.
      t[v] = _mm256_cvtpd_ps(Z[v]);
      Z[v] = _mm256_fmaddsub_pd(Z[v], WR, _mm256_mul_pd(_mm256_permute_pd(Z[v], 0x5), WI));
    }
    const __m256 t0 = _mm256_set_m128(t[1], t[0]), t1 = _mm256_set_m128(t[3], t[2]);
    _mm256_storeu_ps(tone32 + 2L * k, t0);
    _mm256_storeu_ps(tone32 + 2L * k + 8, t1);
    if (in) {
      _mm256_storeu_ps(out + 2L * k, CMul(_mm256_loadu_ps(in + 2L * k), t0));
      _mm256_storeu_ps(out + 2L * k + 8, CMul(_mm256_loadu_ps(in + 2L * k + 8), t1));
    }
  }
  // The lanes go back to z because TonePlain continues from them for the remaining fewer than
  // kToneLanes samples.
  PXG_UNROLL
  for (int v = 0; v < 4; ++v) _mm256_storeu_pd(z + 4 * v, Z[v]);
  // GCC leaves the upper halves dirty on a tail call, and the SSE code after
  // it then runs several times slower.
  _mm256_zeroupper();
  TonePlain(z, wr, wi, k, len, tone32, in, out);
}

// Stretches r < R of len samples (a multiple of kToneLanes) at once, each
// stepped exactly as Tone steps one.
template <int R>
void Tones(const double* z, double wr, double wi, int len, const float* in, float* out) {
  // Each step of a phasor depends on the one before it, so a single stretch leaves the multipliers
  // waiting; independent stretches fill that time. z has kToneLanes phasors per stretch and is not
  // updated.
  __m256d Z[R][4];
  PXG_UNROLL
  for (int r = 0; r < R; ++r)
    PXG_UNROLL
    for (int v = 0; v < 4; ++v) Z[r][v] = _mm256_loadu_pd(z + 2 * kToneLanes * r + 4 * v);
  const __m256d WR = _mm256_set1_pd(wr), WI = _mm256_set1_pd(wi);
  for (int k = 0; k < len; k += kToneLanes) {
    PXG_UNROLL
    for (int r = 0; r < R; ++r) {
      __m128 t[4];
      PXG_UNROLL
      for (int v = 0; v < 4; ++v) {
        t[v] = _mm256_cvtpd_ps(Z[r][v]);
        Z[r][v] = _mm256_fmaddsub_pd(Z[r][v], WR, _mm256_mul_pd(_mm256_permute_pd(Z[r][v], 0x5), WI));
      }
      // Stretch r covers samples r * len onwards of both buffers. Load and store use the same
      // position, so mixing in place works.
      const long at = 2L * (static_cast<long>(r) * len + k);
      const __m256 t0 = _mm256_set_m128(t[1], t[0]), t1 = _mm256_set_m128(t[3], t[2]);
      _mm256_storeu_ps(out + at, CMul(_mm256_loadu_ps(in + at), t0));
      _mm256_storeu_ps(out + at + 8, CMul(_mm256_loadu_ps(in + at + 8), t1));
    }
  }
  _mm256_zeroupper();
}

// Whole 32-byte vectors of src into the 32-byte aligned dst, streamed;
// returns the floats copied.
long Stream(const float* src, float* dst, long floats) {
  // The streaming store faults on an address that is not 32-byte aligned, so dst must be aligned
  // on entry. Fewer than eight floats may be left for the caller to copy.
  long i = 0;
  for (; i + 32 <= floats; i += 32) {
    _mm256_stream_ps(dst + i, _mm256_loadu_ps(src + i));
    _mm256_stream_ps(dst + i + 8, _mm256_loadu_ps(src + i + 8));
    _mm256_stream_ps(dst + i + 16, _mm256_loadu_ps(src + i + 16));
    _mm256_stream_ps(dst + i + 24, _mm256_loadu_ps(src + i + 24));
  }
  for (; i + 8 <= floats; i += 8) _mm256_stream_ps(dst + i, _mm256_loadu_ps(src + i));
  // Streamed stores are weakly ordered: fence them before the block is
  // handed to another thread.
  _mm_sfence();
  return i;
}

}  // namespace avx2

#pragma GCC pop_options

// ---- AVX-512 ---------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx2,fma")

namespace avx512 {

// Complex samples j .. j + 7 of the sixteen in lo:hi (j a constant once
// unrolled). The masked form: GCC 12's plain one starts from an undefined
// register and trips -Wmaybe-uninitialized.
template <int J>
inline __m512 Shift(__m512i hi, __m512i lo) {
  if constexpr (J == 0) {
    return _mm512_castsi512_ps(lo);
  } else {
    // The shift counts 32-bit lanes, two per complex sample: J = 3 drops six lanes and yields
    // samples 3 to 10. The mask selects all 16 lanes, so nothing of the fallback operand shows in
    // the result.
    return _mm512_castsi512_ps(_mm512_mask_alignr_epi32(lo, 0xFFFF, hi, lo, 2 * J));
  }
}

// Shift<j> for a j the unrolled loop knows.
inline __m512 ShiftBy(__m512i hi, __m512i lo, int j) {
  // The shift instruction takes its distance as an immediate, hence one case per value; j must lie
  // in 0 to 7.
  switch (j) {
    case 0: return Shift<0>(hi, lo);
    case 1: return Shift<1>(hi, lo);
    case 2: return Shift<2>(hi, lo);
    case 3: return Shift<3>(hi, lo);
    case 4: return Shift<4>(hi, lo);
    case 5: return Shift<5>(hi, lo);
    case 6: return Shift<6>(hi, lo);
    default: return Shift<7>(hi, lo);
  }
}

template <int G, int V>
void Group(const float* x, const PhaseGroup& grp, int count, float* tile, int stride) {
  const int n = grp.count;
  const float* h = grp.taps;
  const float* xs = x + 2L * grp.offset;
  // As in the AVX2 form, the last step is written in full, but in units of 8 * V outputs: count =
  // 10 with V = 4 fills 32 samples of each row.
  for (int t = 0; t < count; t += 8 * V) {
    __m512 acc[G][V];
    PXG_UNROLL
    for (int g = 0; g < G; ++g)
      PXG_UNROLL
      for (int v = 0; v < V; ++v) acc[g][v] = _mm512_setzero_ps();
    const float* p = xs + 2L * t;
    int i = 0;
    // Eight taps per load of the window: each tap's inputs are a lane shift
    // of V + 1 vectors instead of V loads that mostly straddle cache lines.
    for (; i + 8 <= n; i += 8, p += 16) {
      // The extra vector supplies the samples that shifts of 1 to 7 pull in from the right. Its
      // last sample is loaded without being used, so the input must be readable that far.
      __m512i xa[V + 1];
      PXG_UNROLL
      for (int v = 0; v <= V; ++v) xa[v] = _mm512_castps_si512(_mm512_loadu_ps(p + 16 * v));
      PXG_UNROLL
      for (int j = 0; j < 8; ++j) {
        __m512 xv[V];
        PXG_UNROLL
        for (int v = 0; v < V; ++v) xv[v] = ShiftBy(xa[v + 1], xa[v], j);
        PXG_UNROLL
        for (int g = 0; g < G; ++g) {
          const __m512 c = _mm512_set1_ps(h[static_cast<long>(g) * n + i + j]);
          PXG_UNROLL
          for (int v = 0; v < V; ++v) acc[g][v] = _mm512_fmadd_ps(c, xv[v], acc[g][v]);
        }
      }
    }
    // Up to seven taps remain when the span is not a multiple of eight; they are added in the same
    // order, with a load per vector.
    for (; i < n; ++i, p += 2) {
      __m512 xv[V];
      PXG_UNROLL
      for (int v = 0; v < V; ++v) xv[v] = _mm512_loadu_ps(p + 16 * v);
      PXG_UNROLL
      for (int g = 0; g < G; ++g) {
        const __m512 c = _mm512_set1_ps(h[static_cast<long>(g) * n + i]);
        PXG_UNROLL
        for (int v = 0; v < V; ++v) acc[g][v] = _mm512_fmadd_ps(c, xv[v], acc[g][v]);
      }
    }
    PXG_UNROLL
    for (int g = 0; g < G; ++g)
      PXG_UNROLL
      for (int v = 0; v < V; ++v)
        _mm512_storeu_ps(tile + 2L * ((grp.first + g) * static_cast<long>(stride) + t) + 16 * v, acc[g][v]);
  }
}

void Polyphase(const float* x, const PhaseGroup* groups, int groupCount, int count, float* tile, int stride) {
  for (int k = 0; k < groupCount; ++k) {
    switch (groups[k].phases) {
      case 1: Group<1, 8>(x, groups[k], count, tile, stride); break;
      case 2: Group<2, 4>(x, groups[k], count, tile, stride); break;
      case 3: Group<3, 3>(x, groups[k], count, tile, stride); break;
      // Sixteen accumulators for four phases, twice the AVX2 shape, fit because AVX-512 has 32
      // vector registers.
      default: Group<4, 4>(x, groups[k], count, tile, stride); break;
    }
  }
}

// The same reordering as in the AVX2 form, over four 128-bit lanes, so eight outputs at once.
inline __m512 PairSums(__m512 u, __m512 w) {
  const __m512 s = _mm512_add_ps(_mm512_shuffle_ps(u, w, _MM_SHUFFLE(2, 0, 2, 0)),
                                 _mm512_shuffle_ps(u, w, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm512_shuffle_ps(s, s, _MM_SHUFFLE(3, 1, 2, 0));
}

// The taps, eight at a time, stay in registers across a run of outputs; the
// partial sums of the first eights wait in `part`.
constexpr int kIrV = 4;          // vectors of eight outputs per block
// A multiple of the 32 outputs of one block, so a last run rounded up to whole blocks still fits
// in part. Short runs also keep the partial sums small, at 8 KiB.
constexpr int kIrSub = 512;      // outputs per run
// Taps are consumed in whole groups, so the tap count passed in must be the padded one, a multiple
// of eight.
constexpr int kIrGroup = 8;      // taps per group

void ImageReject(const float* x, const float* cu, const float* cw, int taps, int count, float* out) {
  alignas(64) float part[4 * kIrSub];
  for (int s0 = 0; s0 < count; s0 += kIrSub) {
    const int n = count - s0 < kIrSub ? count - s0 : kIrSub;
    for (int g = 0; g < taps; g += kIrGroup) {
      // With eight taps or fewer a single group is both first and last: its sums start at zero and
      // go straight to out, without touching part.
      const bool first = g == 0, last = g + kIrGroup >= taps;
      __m512 ca[kIrGroup], cb[kIrGroup];
      PXG_UNROLL
      for (int j = 0; j < kIrGroup; ++j) {
        ca[j] = _mm512_loadu_ps(cu + 16 * (g + j));
        cb[j] = _mm512_loadu_ps(cw + 16 * (g + j));
      }
      for (int t = 0; t < n; t += 8 * kIrV) {
        __m512 u[kIrV], w[kIrV];
        float* pp = part + 4 * t;
        PXG_UNROLL
        for (int v = 0; v < kIrV; ++v) {
          // part is uninitialised, so the first group must start from zero instead of loading it.
          u[v] = first ? _mm512_setzero_ps() : _mm512_load_ps(pp + 32 * v);
          w[v] = first ? _mm512_setzero_ps() : _mm512_load_ps(pp + 32 * v + 16);
        }
        // Tap g of output s0 + t meets input s0 + t + g, so each group looks eight samples further
        // along than the one before.
        const float* p = x + 2L * (s0 + t + g);
        // Each window shift is a lane shift of two loaded vectors: five
        // loads instead of 32 that mostly straddle cache lines.
        __m512i xa[kIrV + 1];
        PXG_UNROLL
        for (int v = 0; v <= kIrV; ++v) xa[v] = _mm512_castps_si512(_mm512_loadu_ps(p + 16 * v));
        PXG_UNROLL
        for (int j = 0; j < kIrGroup; ++j) {
          PXG_UNROLL
          for (int v = 0; v < kIrV; ++v) {
            const __m512 xv = ShiftBy(xa[v + 1], xa[v], j);
            u[v] = _mm512_fmadd_ps(ca[j], xv, u[v]);
            w[v] = _mm512_fmadd_ps(cb[j], xv, w[v]);
          }
        }
        if (!last) {
          PXG_UNROLL
          for (int v = 0; v < kIrV; ++v) {
            _mm512_store_ps(pp + 32 * v, u[v]);
            _mm512_store_ps(pp + 32 * v + 16, w[v]);
          }
        } else if (t + 8 * kIrV <= n) {
          PXG_UNROLL
          for (int v = 0; v < kIrV; ++v) _mm512_storeu_ps(out + 2L * (s0 + t) + 16 * v, PairSums(u[v], w[v]));
        } else {
          // A short last block goes through a local buffer so that only its n - t outputs reach
          // out.
          float rest[16 * kIrV];
          PXG_UNROLL
          for (int v = 0; v < kIrV; ++v) _mm512_storeu_ps(rest + 16 * v, PairSums(u[v], w[v]));
          std::memcpy(out + 2L * (s0 + t), rest, sizeof(float) * 2 * static_cast<std::size_t>(n - t));
        }
      }
    }
  }
}

// GCC 12's forms of the in-lane permutes and of the narrowing conversion
// start from an undefined register and trip -Wmaybe-uninitialized; the
// two-source shuffles do the same work.
inline __m512 CMul(__m512 x, __m512 t) {
  // Duplicates the real and then the imaginary parts of t, after which the arithmetic is that of
  // the AVX2 CMul.
  const __m512 re = _mm512_shuffle_ps(t, t, _MM_SHUFFLE(2, 2, 0, 0));
  const __m512 im = _mm512_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 1, 1));
  return _mm512_fmaddsub_ps(x, re, _mm512_mul_ps(_mm512_shuffle_ps(x, x, 0xB1), im));
}

// The mask keeps all eight converted values; the zero vector merely gives the instruction a
// defined source.
inline __m256 Narrow(__m512d z) { return _mm512_mask_cvtpd_ps(_mm256_setzero_ps(), 0xFF, z); }

template <int R>
void Tones(const double* z, double wr, double wi, int len, const float* in, float* out) {
  __m512d Z[R][2];
  PXG_UNROLL
  for (int r = 0; r < R; ++r) {
    Z[r][0] = _mm512_loadu_pd(z + 2 * kToneLanes * r);
    Z[r][1] = _mm512_loadu_pd(z + 2 * kToneLanes * r + 8);
  }
  const __m512d WR = _mm512_set1_pd(wr), WI = _mm512_set1_pd(wi);
  for (int k = 0; k < len; k += kToneLanes) {
    PXG_UNROLL
    for (int r = 0; r < R; ++r) {
      // Both halves are narrowed before the phasors step, so the group is mixed with the phasors
      // of its own samples.
      const __m256 lo = Narrow(Z[r][0]), hi = Narrow(Z[r][1]);
      PXG_UNROLL
      for (int v = 0; v < 2; ++v)
        Z[r][v] = _mm512_fmaddsub_pd(Z[r][v], WR, _mm512_mul_pd(_mm512_shuffle_pd(Z[r][v], Z[r][v], 0x55), WI));
      const __m512 t = _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
      const long at = 2L * (static_cast<long>(r) * len + k);
      _mm512_storeu_ps(out + at, CMul(_mm512_loadu_ps(in + at), t));
    }
  }
  _mm256_zeroupper();
}

void Tone(double* z, double wr, double wi, int len, float* tone32, const float* in, float* out) {
  __m512d Z[2] = {_mm512_loadu_pd(z), _mm512_loadu_pd(z + 8)};
  const __m512d WR = _mm512_set1_pd(wr), WI = _mm512_set1_pd(wi);
  int k = 0;
  for (; k + kToneLanes <= len; k += kToneLanes) {
    const __m256 lo = Narrow(Z[0]), hi = Narrow(Z[1]);
    PXG_UNROLL
    for (int v = 0; v < 2; ++v)
      Z[v] = _mm512_fmaddsub_pd(Z[v], WR, _mm512_mul_pd(_mm512_shuffle_pd(Z[v], Z[v], 0x55), WI));
    const __m512 t = _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
    _mm512_storeu_ps(tone32 + 2L * k, t);
    if (in) _mm512_storeu_ps(out + 2L * k, CMul(_mm512_loadu_ps(in + 2L * k), t));
  }
  // Saves the stepped lanes for TonePlain, which finishes a len that is not a multiple of
  // kToneLanes.
  _mm512_storeu_pd(z, Z[0]);
  _mm512_storeu_pd(z + 8, Z[1]);
  _mm256_zeroupper();
  TonePlain(z, wr, wi, k, len, tone32, in, out);
}

}  // namespace avx512

#pragma GCC pop_options

#endif  // PXG_FILTER_X86

}  // namespace

bool VectorPath() { return Current() != Isa::Plain; }

void PolyphaseTile(const float* x, const PhaseGroup* groups, int groupCount, int count, float* tile, int stride) {
  // Needed for the vector forms' callers to rely on nothing being touched when there is no work,
  // and it leaves the loops a positive count.
  if (count <= 0) return;
#ifdef PXG_FILTER_X86
  switch (Current()) {
    case Isa::Avx512: return avx512::Polyphase(x, groups, groupCount, count, tile, stride);
    case Isa::Avx2: return avx2::Polyphase(x, groups, groupCount, count, tile, stride);
    case Isa::Plain: break;
  }
#endif
  PolyphasePlain(x, groups, groupCount, count, tile, stride);
}

void StreamCopy(const float* src, float* dst, long n) {
  if (n <= 0) return;
  // n counts complex samples, while the copying below counts floats.
  long floats = 2 * n;
#ifdef PXG_FILTER_X86
  if (Current() != Isa::Plain) {
    // Up to the first 32-byte boundary of dst with plain stores (samples are
    // 8-byte aligned, so it is reached), then whole streamed vectors.
    long head = 0;
    while (head < floats && (reinterpret_cast<std::uintptr_t>(dst + head) & 31) != 0) head += 2;
    if (head > floats) head = floats;
    std::memcpy(dst, src, sizeof(float) * static_cast<std::size_t>(head));
    // Both vector settings use the AVX2 stream. For dst 8 bytes past a boundary and n = 100, head
    // is 6 floats, 192 are streamed and the last 2 are copied plainly.
    const long done = head + avx2::Stream(src + head, dst + head, floats - head);
    std::memcpy(dst + done, src + done, sizeof(float) * static_cast<std::size_t>(floats - done));
    return;
  }
#endif
  std::memcpy(dst, src, sizeof(float) * static_cast<std::size_t>(floats));
}

void InterleavePhases(const float* tile, int stride, int L, int count, float* out) {
  if (count <= 0) return;
#ifdef PXG_FILTER_X86
  // The AVX-512 setting takes the AVX2 form too.
  if (Current() != Isa::Plain) return avx2::Interleave(tile, stride, L, count, out);
#endif
  InterleavePlain(tile, stride, L, 0, count, out);
}

// Rounds up to a multiple of eight: 33 taps become 40, and 64 stay 64.
int ImageRejectPaddedTaps(int taps) { return (taps + 7) / 8 * 8; }

void ImageRejectRun(const float* x, const float* cu, const float* cw, int taps, int count, float* out) {
  if (count <= 0) return;
  // The caller passes the real tap count, but x, cu and cw must be laid out for the padded one,
  // with the zero taps first.
  const int padded = ImageRejectPaddedTaps(taps);
#ifdef PXG_FILTER_X86
  if (Current() == Isa::Avx512) return avx512::ImageReject(x, cu, cw, padded, count, out);
#endif
  // The other forms skip the zero taps in front.
  const int skip = padded - taps;
  // Samples and taps move together so that each tap still meets its own input. For 33 taps, 7 are
  // skipped: 14 floats of x and 112 of each coefficient array.
  x += 2 * skip;
  cu += 16 * skip;
  cw += 16 * skip;
#ifdef PXG_FILTER_X86
  if (Current() == Isa::Avx2) return avx2::ImageReject(x, cu, cw, taps, count, out);
#endif
  ImageRejectPlain(x, cu, cw, taps, 0, count, out);
}

void ToneRun(const double* z0, double wr, double wi, int len, float* tone32, const float* in, float* out) {
  if (len <= 0) return;
  // The forms advance the phasors they are given, so they work on a copy and the caller's z0 stays
  // as it was.
  double z[2 * kToneLanes];
  std::memcpy(z, z0, sizeof z);
#ifdef PXG_FILTER_X86
  switch (Current()) {
    case Isa::Avx512: return avx512::Tone(z, wr, wi, len, tone32, in, out);
    case Isa::Avx2: return avx2::Tone(z, wr, wi, len, tone32, in, out);
    case Isa::Plain: break;
  }
#endif
  TonePlain(z, wr, wi, 0, len, tone32, in, out);
}

void ToneRuns(const double* z, int runs, double wr, double wi, int len, const float* in, float* out) {
  if (runs <= 0 || len <= 0) return;
  // The vector Tones have no tail loop, so another length would make them run past the end of each
  // stretch.
  PXG_ASSERT_MSG(len % kToneLanes == 0, "whole vectors of tone lanes");
  const long step = 2L * len;
  int r = 0;
#ifdef PXG_FILTER_X86
  switch (Current()) {
    case Isa::Avx512:
      // Seven runs are done as one batch of four and three single ones; the AVX2 case below takes
      // them as three pairs and one.
      for (; r + 4 <= runs; r += 4) avx512::Tones<4>(z + 2 * kToneLanes * r, wr, wi, len, in + r * step, out + r * step);
      for (; r < runs; ++r) avx512::Tones<1>(z + 2 * kToneLanes * r, wr, wi, len, in + r * step, out + r * step);
      return;
    case Isa::Avx2:
      for (; r + 2 <= runs; r += 2) avx2::Tones<2>(z + 2 * kToneLanes * r, wr, wi, len, in + r * step, out + r * step);
      for (; r < runs; ++r) avx2::Tones<1>(z + 2 * kToneLanes * r, wr, wi, len, in + r * step, out + r * step);
      return;
    case Isa::Plain: break;
  }
#endif
  double zr[2 * kToneLanes];
  for (; r < runs; ++r) {
    // TonePlain updates its phasors, whereas z is const here, so each stretch starts from a fresh
    // copy of its own lanes.
    std::memcpy(zr, z + 2 * kToneLanes * r, sizeof zr);
    TonePlain(zr, wr, wi, 0, len, nullptr, in + r * step, out + r * step);
  }
}

}  // namespace filter_simd
