// float -> int16 conversion and I/Q sample-word packing, the last step before
// samples leave for the instrument. Each SIMD variant rounds with the current
// rounding mode (nearest, ties to even), as the scalar one does through
// nearbyint, and masks NaN to 0 before clamping, so all give identical words.
#include <cmath>
#include <cstdint>

#include "pxk/simd.h"
#include "pxk/vector.h"

#if defined(__x86_64__) || defined(__i386__)
// GCC 12 reports its own AVX-512 intrinsics' placeholder operands as maybe
// uninitialised when they are inlined into a target function.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#define PXK_X86 1
#endif

namespace pxk {
namespace {

// Both limits are whole numbers that a float holds exactly, so clamping in float, before the
// conversion to int, lands on the int16 ends themselves.
constexpr float kLo = -32768.0f;
constexpr float kHi = 32767.0f;

// Gives 2^-scale, so scale 15 yields 1/32768. The exponent is held to -2000..2000 to fit the int
// that ldexp takes; both ends lie far beyond float range, so the clamp changes no result, and a
// huge scale gives 0.
float ScaleOf(int scale) {
  long e = -static_cast<long>(scale);
  e = e < -2000 ? -2000 : (e > 2000 ? 2000 : e);
  return static_cast<float>(std::ldexp(1.0, static_cast<int>(e)));
}

// Clamping comes before rounding, so the cast to int stays in range even for an infinite product.
// With f = 1/32768, x = 49152 gives 1.5 and rounds to 2, while x = 16384 gives 0.5 and rounds to
// 0.
inline int ToShort(float x, float f) {
  float v = x * f;
  if (std::isnan(v)) v = 0.0f;
  v = v < kLo ? kLo : (v > kHi ? kHi : v);
  return static_cast<int>(std::nearbyint(v));
}

inline int Sat16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Saturates twice, first the converted part and then its sum with the offset, and the vector
// variants must keep that order: a part of 40000 with offset -100 gives 32667, not 32767. The sum
// is taken in int, where two 16-bit values cannot overflow.
inline std::uint32_t Word(float re, float im, float f, int offI, int offQ, std::uint32_t mask) {
  const int i = Sat16(ToShort(re, f) + offI);
  const int q = Sat16(ToShort(im, f) + offQ);
  // Going through uint16 drops the sign extension, which would otherwise fill the Q half with ones
  // for a negative I. I = 1 and Q = -1 make 0xFFFF0001 before the mask.
  return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(i)) |
          static_cast<std::uint32_t>(static_cast<std::uint16_t>(q)) << 16) &
         mask;
}

// Starts at index i, so it serves as the whole scalar path with i = 0 and as the tail of each
// vector loop.
void ConvertScalar(const float* src, short* dst, int i, int n, float f) {
  for (; i < n; ++i) dst[i] = static_cast<short>(ToShort(src[i], f));
}

void PackScalar(const float* src, std::uint32_t* dst, int k, int n, float f, int offI, int offQ,
                std::uint32_t mask) {
  for (; k < n; ++k) dst[k] = Word(src[2 * k], src[2 * k + 1], f, offI, offQ, mask);
}

#ifdef PXK_X86
inline __m128 Clamp128(__m128 a, __m128 f) {
  a = _mm_mul_ps(a, f);
  // An ordered compare of a with itself is all ones except where a is NaN, so the AND turns NaN
  // into 0. It must come before the min, which returns its second operand for NaN and would give
  // 32767.
  a = _mm_and_ps(a, _mm_cmpord_ps(a, a));
  // Without the upper clamp, a product beyond int32 would convert to 0x80000000 and pack to -32768
  // instead of 32767.
  return _mm_max_ps(_mm_min_ps(a, _mm_set1_ps(kHi)), _mm_set1_ps(kLo));
}

void ConvertSse(const float* src, short* dst, int n, float f) {
  const __m128 vf = _mm_set1_ps(f);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128 a = Clamp128(_mm_loadu_ps(src + i), vf);
    const __m128 b = Clamp128(_mm_loadu_ps(src + i + 4), vf);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
  }
  ConvertScalar(src, dst, i, n, f);
}

void PackSse(const float* src, std::uint32_t* dst, int n, float f, int offI, int offQ, std::uint32_t mask) {
  const __m128 vf = _mm_set1_ps(f);
  const __m128i off = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(offI)) |
                                                      static_cast<std::uint32_t>(static_cast<std::uint16_t>(offQ)) << 16));
  const __m128i m = _mm_set1_epi32(static_cast<int>(mask));
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128 a = Clamp128(_mm_loadu_ps(src + 2 * k), vf);
    const __m128 b = Clamp128(_mm_loadu_ps(src + 2 * k + 4), vf);
    __m128i p = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
    // The saturating 16-bit add does the work of the outer Sat16 in Word, and the mask follows it,
    // as there.
    p = _mm_and_si128(_mm_adds_epi16(p, off), m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), p);
  }
  PackScalar(src, dst, k, n, f, offI, offQ, mask);
}

// The target attribute lets AVX2 intrinsics compile here while unmarked functions keep the build's
// baseline; code so marked may run only on a CPU that has AVX2, which is why it is reached through
// the dispatch below.
__attribute__((target("avx2"))) inline __m256 Clamp256(__m256 a, __m256 f) {
  a = _mm256_mul_ps(a, f);
  a = _mm256_and_ps(a, _mm256_cmp_ps(a, a, _CMP_ORD_Q));
  return _mm256_max_ps(_mm256_min_ps(a, _mm256_set1_ps(kHi)), _mm256_set1_ps(kLo));
}

// 16 floats to 16 shorts in order: the 256-bit pack works per 128-bit lane,
// so the quarters are put back in order afterwards.
__attribute__((target("avx2"))) inline __m256i Pack16(const float* p, __m256 f) {
  const __m256i a = _mm256_cvtps_epi32(Clamp256(_mm256_loadu_ps(p), f));
  const __m256i b = _mm256_cvtps_epi32(Clamp256(_mm256_loadu_ps(p + 8), f));
  // The pack leaves the quarters as a-low, b-low, a-high, b-high; 0xD8 picks quarters 0, 2, 1, 3,
  // giving a-low, a-high, b-low, b-high.
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

__attribute__((target("avx2"))) void ConvertAvx2(const float* src, short* dst, int n, float f) {
  const __m256 vf = _mm256_set1_ps(f);
  int i = 0;
  // Two vectors per pass, then at most one single vector, then fewer than 16 leftovers in scalar
  // code: n = 55 splits into 32, 16 and 7.
  for (; i + 32 <= n; i += 32) {
    const __m256i a = Pack16(src + i, vf);
    const __m256i b = Pack16(src + i + 16, vf);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 16), b);
  }
  for (; i + 16 <= n; i += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Pack16(src + i, vf));
  ConvertScalar(src, dst, i, n, f);
}

__attribute__((target("avx2"))) void PackAvx2(const float* src, std::uint32_t* dst, int n, float f, int offI,
                                              int offQ, std::uint32_t mask) {
  const __m256 vf = _mm256_set1_ps(f);
  const __m256i off = _mm256_set1_epi32(
      static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(offI)) |
                       static_cast<std::uint32_t>(static_cast<std::uint16_t>(offQ)) << 16));
  const __m256i m = _mm256_set1_epi32(static_cast<int>(mask));
  int k = 0;
  // Sixteen words take 32 floats, hence the second block at 2k + 16; n = 27 splits into 16, 8 and
  // 3 words.
  for (; k + 16 <= n; k += 16) {
    const __m256i a = _mm256_and_si256(_mm256_adds_epi16(Pack16(src + 2 * k, vf), off), m);
    const __m256i b = _mm256_and_si256(_mm256_adds_epi16(Pack16(src + 2 * k + 16, vf), off), m);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k + 8), b);
  }
  for (; k + 8 <= n; k += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k),
                        _mm256_and_si256(_mm256_adds_epi16(Pack16(src + 2 * k, vf), off), m));
  PackScalar(src, dst, k, n, f, offI, offQ, mask);
}

// 16 floats to 16 shorts with one saturating narrow.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m256i Narrow16(const float* p, __m512 f) {
  __m512 a = _mm512_mul_ps(_mm512_loadu_ps(p), f);
  a = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(a, a, _CMP_ORD_Q), a);
  a = _mm512_max_ps(_mm512_min_ps(a, _mm512_set1_ps(kHi)), _mm512_set1_ps(kLo));
  // This narrow keeps element order across the whole register, so it needs no permute as Pack16
  // does.
  return _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(a));
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void ConvertAvx512(const float* src, short* dst, int n,
                                                                         float f) {
  const __m512 vf = _mm512_set1_ps(f);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = Narrow16(src + i, vf);
    const __m256i b = Narrow16(src + i + 16, vf);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 16), b);
  }
  for (; i + 16 <= n; i += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Narrow16(src + i, vf));
  ConvertScalar(src, dst, i, n, f);
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void PackAvx512(const float* src, std::uint32_t* dst, int n,
                                                                      float f, int offI, int offQ,
                                                                      std::uint32_t mask) {
  const __m512 vf = _mm512_set1_ps(f);
  const __m256i off = _mm256_set1_epi32(
      static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(offI)) |
                       static_cast<std::uint32_t>(static_cast<std::uint16_t>(offQ)) << 16));
  const __m256i m = _mm256_set1_epi32(static_cast<int>(mask));
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m256i a = _mm256_and_si256(_mm256_adds_epi16(Narrow16(src + 2 * k, vf), off), m);
    const __m256i b = _mm256_and_si256(_mm256_adds_epi16(Narrow16(src + 2 * k + 16, vf), off), m);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k + 8), b);
  }
  for (; k + 8 <= n; k += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k),
                        _mm256_and_si256(_mm256_adds_epi16(Narrow16(src + 2 * k, vf), off), m));
  PackScalar(src, dst, k, n, f, offI, offQ, mask);
}
#endif

}  // namespace

void Convert(const float* src, short* dst, int n, int scale) noexcept {
  if (src == nullptr || dst == nullptr || n < 1) return;
  const float f = ScaleOf(scale);
  switch (ActiveSimdPath()) {
#ifdef PXK_X86
    case SimdPath::Avx512: return ConvertAvx512(src, dst, n, f);
    case SimdPath::Avx2: return ConvertAvx2(src, dst, n, f);
    case SimdPath::Sse: return ConvertSse(src, dst, n, f);
#endif
    // Takes Scalar, and every path in builds without the vector variants.
    default: return ConvertScalar(src, dst, 0, n, f);
  }
}

void PackIQ16(const c32* src, short offsetI, short offsetQ, std::uint32_t mask, std::uint32_t* dst, int n,
              int scale) noexcept {
  if (src == nullptr || dst == nullptr || n < 1) return;
  // A c32 is laid out as re, im, so n samples read as 2n floats.
  const float* s = reinterpret_cast<const float*>(src);
  const float f = ScaleOf(scale);
  switch (ActiveSimdPath()) {
#ifdef PXK_X86
    case SimdPath::Avx512: return PackAvx512(s, dst, n, f, offsetI, offsetQ, mask);
    case SimdPath::Avx2: return PackAvx2(s, dst, n, f, offsetI, offsetQ, mask);
    case SimdPath::Sse: return PackSse(s, dst, n, f, offsetI, offsetQ, mask);
#endif
    default: return PackScalar(s, dst, 0, n, f, offsetI, offsetQ, mask);
  }
}

}  // namespace pxk
