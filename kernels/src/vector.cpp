// Fill, copy, conversion and arithmetic kernels. Loops are plain and
// branch-free so the compiler vectorises them; the interleaved complex
// products, where hand-written SIMD pays, come from VOLK.
#include "pxk/vector.h"

#include "pxk/simd.h"

#include <volk/volk.h>

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pxk {
namespace {

// VOLK picks its implementation on the first call of each kernel and stores
// it in a global pointer; doing that once before main keeps the choice out of
// the threads that later run the kernels concurrently.
struct VolkWarmUp {
  VolkWarmUp() {
    c32 z[1] = {c32(0.f, 0.f)};
    // Length 0 makes VOLK choose an implementation without processing an element. The choice is
    // made per kernel, so a further VOLK kernel used below needs its own call here.
    volk_32fc_x2_multiply_32fc(z, z, z, 0);
    volk_32fc_s32fc_multiply_32fc(z, z, z[0], 0);
  }
} const volkWarmUp;

// A null pointer or a length below 1 makes the kernels return with dst untouched. The public
// functions return void, so the caller gets no sign of it.
inline bool Bad(const void* p, int n) { return p == nullptr || n < 1; }
inline bool Bad(const void* a, const void* b, int n) { return a == nullptr || b == nullptr || n < 1; }
inline bool Bad(const void* a, const void* b, const void* c, int n) {
  return a == nullptr || b == nullptr || c == nullptr || n < 1;
}

// Complex arrays are handled as interleaved scalars wherever the operation
// acts on real and imaginary parts alike.
inline float* Flat(c32* p) { return reinterpret_cast<float*>(p); }
// The standard lets an array of std::complex be accessed as scalar pairs, real part first, so
// element i sits at 2i and 2i + 1.
inline const float* Flat(const c32* p) { return reinterpret_cast<const float*>(p); }
inline double* Flat(c64* p) { return reinterpret_cast<double*>(p); }
inline const double* Flat(const c64* p) { return reinterpret_cast<const double*>(p); }

// 2^-scale; negated in a wider type, since -INT_MIN does not fit an int, and
// limited to exponents that already give 0 or inf.
inline double Pow2Neg(int scale) {
  long e = -static_cast<long>(scale);
  // ldexp(1.0, -2000) is 0 and ldexp(1.0, 2000) is inf, so the clamp changes no result and makes
  // the narrowing to int below lossless. For example, scale 3 gives e = -3 and 0.125, and scale -3
  // gives 8.
  e = e < -2000 ? -2000 : (e > 2000 ? 2000 : e);
  return std::ldexp(1.0, static_cast<int>(e));
}

template <typename T>
void FillT(T value, T* dst, int n) {
  if (Bad(dst, n)) return;
  for (int i = 0; i < n; ++i) dst[i] = value;
}

template <typename R>
void FillCplx(std::complex<R> value, std::complex<R>* dst, int n) {
  if (Bad(dst, n)) return;
  R* d = Flat(dst);
  const R re = value.real(), im = value.imag();
  for (int i = 0; i < n; ++i) {
    d[2 * i] = re;
    d[2 * i + 1] = im;
  }
}

// The ranges must be either identical or disjoint: memcpy is undefined for overlap, which is why
// src == dst returns early. Ranges that overlap in part have to go through MoveT.
template <typename T>
void CopyT(const T* src, T* dst, int n) {
  if (Bad(src, dst, n) || src == dst) return;
  std::memcpy(dst, src, sizeof(T) * static_cast<std::size_t>(n));
}

// memmove acts as if through a temporary, so src and dst may overlap in either direction. With 1,
// 2, 3, 4 in memory, dst = src + 1 and n = 3 leave 1, 1, 2, 3.
template <typename T>
void MoveT(const T* src, T* dst, int n) {
  if (Bad(src, dst, n) || src == dst) return;
  std::memmove(dst, src, sizeof(T) * static_cast<std::size_t>(n));
}

template <typename S, typename D>
void ConvertT(const S* src, D* dst, int n) {
  if (Bad(src, dst, n)) return;
  for (int i = 0; i < n; ++i) dst[i] = static_cast<D>(src[i]);
}

// Element-wise binary and constant forms over scalars; complex addition and
// subtraction reuse them on 2n interleaved values.
template <typename T, typename Op>
void Binary(const T* a, const T* b, T* dst, int n, Op op) {
  if (Bad(a, b, dst, n)) return;
  // Element i is read before it is written and not needed again, so dst may be a or b itself. A
  // dst shifted against an input would feed results already written into later elements.
  for (int i = 0; i < n; ++i) dst[i] = op(a[i], b[i]);
}

// The constant is passed as the second operand, so c - src and c / src need the reversed functors
// below instead of a different argument order.
template <typename T, typename Op>
void WithC(const T* src, T c, T* dst, int n, Op op) {
  if (Bad(src, dst, n)) return;
  for (int i = 0; i < n; ++i) dst[i] = op(src[i], c);
}

// src op c for complex constants, on the interleaved parts.
template <typename R, typename OpRe, typename OpIm>
void WithCplxC(const std::complex<R>* src, std::complex<R> c, std::complex<R>* dst, int n, OpRe opRe, OpIm opIm) {
  if (Bad(src, dst, n)) return;
  const R* s = Flat(src);
  R* d = Flat(dst);
  const R cr = c.real(), ci = c.imag();
  for (int i = 0; i < n; ++i) {
    // Both parts are loaded before either is stored. With src == dst, opIm would otherwise get the
    // new real part, which spoils a product, where each result part depends on both inputs.
    const R re = s[2 * i], im = s[2 * i + 1];
    d[2 * i] = opRe(re, im, cr, ci);
    d[2 * i + 1] = opIm(re, im, cr, ci);
  }
}

// The operations are types with a templated call rather than function pointers, so each
// instantiation of Binary or WithC knows its operation at compile time and can inline it into the
// loop.
struct AddOp {
  template <typename T>
  T operator()(T x, T y) const { return x + y; }
};
struct SubOp {
  template <typename T>
  T operator()(T x, T y) const { return x - y; }
};
// Returns c - x when called by WithC as (x, c): x = 2 and c = 5 give 3.
struct RevSubOp {
  template <typename T>
  T operator()(T x, T y) const { return y - x; }
};
struct MulOp {
  template <typename T>
  T operator()(T x, T y) const { return x * y; }
};
struct DivOp {
  template <typename T>
  T operator()(T x, T y) const { return x / y; }
};
// Returns c / x when called by WithC as (x, c): x = 4 and c = 2 give 0.5. A zero x gives inf or
// NaN by the IEEE rules, as a zero divisor does in DivOp.
struct RevDivOp {
  template <typename T>
  T operator()(T x, T y) const { return y / x; }
};

// The textbook product, which unlike std::complex's operator* (NaN recovery
// through a library call per element) vectorises.
void MulCplx(const c64* a, const c64* b, c64* dst, int n) {
  if (Bad(a, b, dst, n)) return;
  const double* x = Flat(a);
  const double* y = Flat(b);
  double* d = Flat(dst);
  for (int i = 0; i < n; ++i) {
    // All four parts are in locals before the first store, so dst may be a or b. For example, (1 +
    // 2i)(3 + 4i) gives 3 - 8 = -5 and 4 + 6 = 10.
    const double ar = x[2 * i], ai = x[2 * i + 1], br = y[2 * i], bi = y[2 * i + 1];
    d[2 * i] = ar * br - ai * bi;
    d[2 * i + 1] = ar * bi + ai * br;
  }
}

// a / b = a conj(b) / |b|^2. Single precision is divided in double so that
// |b|^2 neither overflows nor flushes for any finite float b.
void DivCplx(const c32* a, const c32* b, c32* dst, int n) {
  if (Bad(a, b, dst, n)) return;
  const float* x = Flat(a);
  const float* y = Flat(b);
  float* d = Flat(dst);
  for (int i = 0; i < n; ++i) {
    // Widening happens before any product. With br = 1e30 the square is 1e60, far beyond float's
    // maximum of about 3.4e38 but well within double.
    const double ar = x[2 * i], ai = x[2 * i + 1], br = y[2 * i], bi = y[2 * i + 1];
    // One division serves both parts. For (1 + 2i) / (3 + 4i), inv is 1/25, the real part (3 + 8)
    // / 25 = 0.44 and the imaginary part (6 - 4) / 25 = 0.08.
    const double inv = 1.0 / (br * br + bi * bi);
    d[2 * i] = static_cast<float>((ar * br + ai * bi) * inv);
    d[2 * i + 1] = static_cast<float>((ai * br - ar * bi) * inv);
  }
}

// Double precision has no wider type at hand, so it scales like Smith's
// method to keep |b|^2 in range.
inline c64 DivOne(c64 a, c64 b) {
  const double br = b.real(), bi = b.imag();
  // The part of b with the larger magnitude becomes the divisor of the ratio, so |r| is at most 1
  // and den is formed without squaring either part.
  if (std::fabs(br) >= std::fabs(bi)) {
    // Needed before the ratio, since 0 / 0 would make r NaN and with it both parts. Here each part
    // of a is divided by +0 on its own: a nonzero part gives an infinity of its sign, a zero part
    // NaN. The sign of b's zeros plays no role.
    if (br == 0.0 && bi == 0.0) return c64(a.real() / 0.0, a.imag() / 0.0);
    // Numerator and denominator of a conj(b) / |b|^2 are both divided by br. For a = 1 + 2i and b
    // = 4 + 3i, r is 0.75 and den 6.25, which gives 2.5 / 6.25 = 0.4 and 1.25 / 6.25 = 0.2.
    const double r = bi / br, den = br + bi * r;
    return c64((a.real() + a.imag() * r) / den, (a.imag() - a.real() * r) / den);
  }
  // The same reduction, divided by bi instead. For a = 1 + 2i and b = 3 + 4i, r is 0.75 and den
  // 6.25, which gives 0.44 and 0.08. A NaN in b fails the comparison above, lands here and carries
  // through to both parts.
  const double r = br / bi, den = bi + br * r;
  return c64((a.real() * r + a.imag()) / den, (a.imag() * r - a.real()) / den);
}

template <typename T>
void FlipWords(const T* src, T* dst, int n) {
  if (Bad(src, dst, n)) return;
  // In place, the plain loop below would lose data: for n = 4, dst[0] = src[3] overwrites the
  // value that dst[3] needs later. Swapping from both ends inwards avoids this, and the middle
  // element of an odd length stays where it is.
  if (src == dst) {
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
      const T t = dst[i];
      dst[i] = dst[j];
      dst[j] = t;
    }
    return;
  }
  // Only correct when the arrays are disjoint; just the exact match src == dst is caught above,
  // not a partial overlap.
  for (int i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}

// A c32 moves as one 64-bit word, which the vectoriser reverses with a
// single shuffle per register.
template <typename T>
struct FlipWord {
  using type = T;
};
// may_alias: the words are read and written where c32 objects live.
typedef std::uint64_t __attribute__((may_alias)) Word64;
// Only c32 is mapped to another type; float, double and c64 are moved as themselves through the
// primary template.
template <>
struct FlipWord<c32> {
  using type = Word64;
};

template <typename T>
void FlipT(const T* src, T* dst, int n) {
  using W = typename FlipWord<T>::type;
  // n is passed on unchanged as a count of words, which is right only while one word covers
  // exactly one element.
  static_assert(sizeof(W) == sizeof(T), "word of the element's size");
  FlipWords(reinterpret_cast<const W*>(src), reinterpret_cast<W*>(dst), n);
}

// which is the offset within a pair, 0 for the real and 1 for the imaginary part; it is not
// checked, so callers must pass one of the two.
template <typename R>
void PartT(const std::complex<R>* src, R* dst, int n, int which) {
  if (Bad(src, dst, n)) return;
  const R* s = Flat(src);
  for (int i = 0; i < n; ++i) dst[i] = s[2 * i + which];
}

template <typename R>
void RealToCplxT(const R* re, const R* im, std::complex<R>* dst, int n) {
  // im is left out of this check on purpose: null is a valid argument and stands for an imaginary
  // part of zero.
  if (Bad(re, dst, n)) return;
  R* d = Flat(dst);
  // Tested once outside the loops, so that neither loop has a branch per element.
  if (im == nullptr) {
    for (int i = 0; i < n; ++i) {
      d[2 * i] = re[i];
      d[2 * i + 1] = R(0);
    }
    return;
  }
  // dst must not start at re or im: the first pass writes d[1], which would destroy re[1] or im[1]
  // before the second pass reads it.
  for (int i = 0; i < n; ++i) {
    d[2 * i] = re[i];
    d[2 * i + 1] = im[i];
  }
}

template <typename R>
void ConjT(const std::complex<R>* src, std::complex<R>* dst, int n) {
  if (Bad(src, dst, n)) return;
  const R* s = Flat(src);
  R* d = Flat(dst);
  for (int i = 0; i < n; ++i) {
    d[2 * i] = s[2 * i];
    // Negation flips the sign even of zero, so an imaginary part of +0 becomes -0. Each part
    // depends on its own input alone, so src == dst works.
    d[2 * i + 1] = -s[2 * i + 1];
  }
}

}  // namespace

// ---- fill and copy -------------------------------------------------------------
void Zero(float* dst, int n) noexcept { FillT(0.0f, dst, n); }
void Zero(double* dst, int n) noexcept { FillT(0.0, dst, n); }
void Zero(c32* dst, int n) noexcept { FillCplx(c32(0.f, 0.f), dst, n); }
void Zero(c64* dst, int n) noexcept { FillCplx(c64(0.0, 0.0), dst, n); }

void Set(float value, float* dst, int n) noexcept { FillT(value, dst, n); }
void Set(double value, double* dst, int n) noexcept { FillT(value, dst, n); }
void Set(c32 value, c32* dst, int n) noexcept { FillCplx(value, dst, n); }
void Set(c64 value, c64* dst, int n) noexcept { FillCplx(value, dst, n); }

void Copy(const float* src, float* dst, int n) noexcept { CopyT(src, dst, n); }
void Copy(const double* src, double* dst, int n) noexcept { CopyT(src, dst, n); }
void Copy(const c32* src, c32* dst, int n) noexcept { CopyT(src, dst, n); }
void Copy(const c64* src, c64* dst, int n) noexcept { CopyT(src, dst, n); }

void Move(const float* src, float* dst, int n) noexcept { MoveT(src, dst, n); }
void Move(const double* src, double* dst, int n) noexcept { MoveT(src, dst, n); }
void Move(const c32* src, c32* dst, int n) noexcept { MoveT(src, dst, n); }
void Move(const c64* src, c64* dst, int n) noexcept { MoveT(src, dst, n); }

// ---- conversions -----------------------------------------------------------------
PXK_CLONES void Convert(const float* src, double* dst, int n) noexcept { ConvertT(src, dst, n); }
// Values that float can't represent are rounded, so a trip to float and back does not in general
// restore the double.
PXK_CLONES void Convert(const double* src, float* dst, int n) noexcept { ConvertT(src, dst, n); }
PXK_CLONES void Convert(const c32* src, c64* dst, int n) noexcept {
  // Refuses n before it is doubled, since doubling a large negative n would overflow int. A
  // positive n must not exceed 2^30 - 1 for 2 * n to fit; the same holds for the complex sums and
  // differences below.
  if (Bad(src, dst, n)) return;
  ConvertT(Flat(src), Flat(dst), 2 * n);
}
PXK_CLONES void Convert(const c64* src, c32* dst, int n) noexcept {
  if (Bad(src, dst, n)) return;
  ConvertT(Flat(src), Flat(dst), 2 * n);
}

PXK_CLONES void Convert(const short* src, float* dst, int n, int scale) noexcept {
  if (Bad(src, dst, n)) return;
  // Every short times a power of two is exact in float, or rounds once when
  // it leaves the exponent range. A factor beyond float's range would turn
  // 0 x inf into NaN, so such scales take the product in double.
  const double wide = Pow2Neg(scale);
  // The cast gives 0 from scale 150 upwards and inf from scale -128 downwards; between these f is
  // an exact power of two. In the usual range, src = 16384 with scale 15 gives 0.5.
  const float f = static_cast<float>(wide);
  if (std::isfinite(f) && f != 0.0f) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]) * f;
  } else {
    // Here the product is formed in double and rounded to float last. At scale 150 the factor
    // 2^-150 is 0 in float, yet src = 4 still gives 2^-148, which float can hold as a subnormal.
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i] * wide);
  }
}

// float -> int16 lives in convert16.cpp with its explicit SIMD variants.

PXK_CLONES void AndC(const std::uint32_t* src, std::uint32_t value, std::uint32_t* dst, int n) noexcept {
  if (Bad(src, dst, n)) return;
  for (int i = 0; i < n; ++i) dst[i] = src[i] & value;
}

// ---- arithmetic --------------------------------------------------------------------
PXK_CLONES void Add(const float* a, const float* b, float* dst, int n) noexcept { Binary(a, b, dst, n, AddOp{}); }
PXK_CLONES void Add(const double* a, const double* b, double* dst, int n) noexcept { Binary(a, b, dst, n, AddOp{}); }
PXK_CLONES void Add(const c32* a, const c32* b, c32* dst, int n) noexcept {
  if (Bad(a, b, dst, n)) return;
  Binary(Flat(a), Flat(b), Flat(dst), 2 * n, AddOp{});
}
PXK_CLONES void Add(const c64* a, const c64* b, c64* dst, int n) noexcept {
  if (Bad(a, b, dst, n)) return;
  Binary(Flat(a), Flat(b), Flat(dst), 2 * n, AddOp{});
}

PXK_CLONES void AddC(const float* src, float c, float* dst, int n) noexcept { WithC(src, c, dst, n, AddOp{}); }
PXK_CLONES void AddC(const double* src, double c, double* dst, int n) noexcept { WithC(src, c, dst, n, AddOp{}); }
PXK_CLONES void AddC(const c32* src, c32 c, c32* dst, int n) noexcept {
  // Unlike the sum of two arrays, this can't run as WithC over 2n scalars: even positions need the
  // real part of the constant and odd ones the imaginary part.
  WithCplxC(
      src, c, dst, n, [](float r, float, float cr, float) { return r + cr; },
      [](float, float i, float, float ci) { return i + ci; });
}
PXK_CLONES void AddC(const c64* src, c64 c, c64* dst, int n) noexcept {
  WithCplxC(
      src, c, dst, n, [](double r, double, double cr, double) { return r + cr; },
      [](double, double i, double, double ci) { return i + ci; });
}

PXK_CLONES void Sub(const float* a, const float* b, float* dst, int n) noexcept { Binary(a, b, dst, n, SubOp{}); }
PXK_CLONES void Sub(const double* a, const double* b, double* dst, int n) noexcept { Binary(a, b, dst, n, SubOp{}); }
PXK_CLONES void Sub(const c32* a, const c32* b, c32* dst, int n) noexcept {
  if (Bad(a, b, dst, n)) return;
  Binary(Flat(a), Flat(b), Flat(dst), 2 * n, SubOp{});
}
PXK_CLONES void Sub(const c64* a, const c64* b, c64* dst, int n) noexcept {
  if (Bad(a, b, dst, n)) return;
  Binary(Flat(a), Flat(b), Flat(dst), 2 * n, SubOp{});
}

PXK_CLONES void SubC(const float* src, float c, float* dst, int n) noexcept { WithC(src, c, dst, n, SubOp{}); }
PXK_CLONES void SubC(const double* src, double c, double* dst, int n) noexcept { WithC(src, c, dst, n, SubOp{}); }
PXK_CLONES void SubC(const c32* src, c32 c, c32* dst, int n) noexcept {
  WithCplxC(
      src, c, dst, n, [](float r, float, float cr, float) { return r - cr; },
      [](float, float i, float, float ci) { return i - ci; });
}
PXK_CLONES void SubC(const c64* src, c64 c, c64* dst, int n) noexcept {
  WithCplxC(
      src, c, dst, n, [](double r, double, double cr, double) { return r - cr; },
      [](double, double i, double, double ci) { return i - ci; });
}
// Takes the constant first, in the order of the subtraction c - src, while WithC gets it after
// src; RevSubOp restores the order.
PXK_CLONES void SubCRev(float c, const float* src, float* dst, int n) noexcept { WithC(src, c, dst, n, RevSubOp{}); }
PXK_CLONES void SubCRev(double c, const double* src, double* dst, int n) noexcept { WithC(src, c, dst, n, RevSubOp{}); }
PXK_CLONES void SubCRev(c32 c, const c32* src, c32* dst, int n) noexcept {
  WithCplxC(
      src, c, dst, n, [](float r, float, float cr, float) { return cr - r; },
      [](float, float i, float, float ci) { return ci - i; });
}
PXK_CLONES void SubCRev(c64 c, const c64* src, c64* dst, int n) noexcept {
  WithCplxC(
      src, c, dst, n, [](double r, double, double cr, double) { return cr - r; },
      [](double, double i, double, double ci) { return ci - i; });
}

PXK_CLONES void Mul(const float* a, const float* b, float* dst, int n) noexcept { Binary(a, b, dst, n, MulOp{}); }
PXK_CLONES void Mul(const double* a, const double* b, double* dst, int n) noexcept { Binary(a, b, dst, n, MulOp{}); }
void Mul(const c32* a, const c32* b, c32* dst, int n) noexcept {
  // The check has to come before the cast to unsigned, where n = -1 would turn into a count of
  // 4294967295.
  if (Bad(a, b, dst, n)) return;
  // VOLK takes the destination first, the reverse of the order used in this namespace.
  volk_32fc_x2_multiply_32fc(dst, a, b, static_cast<unsigned>(n));
}
PXK_CLONES void Mul(const c64* a, const c64* b, c64* dst, int n) noexcept { MulCplx(a, b, dst, n); }

PXK_CLONES void MulC(const float* src, float c, float* dst, int n) noexcept { WithC(src, c, dst, n, MulOp{}); }
PXK_CLONES void MulC(const double* src, double c, double* dst, int n) noexcept { WithC(src, c, dst, n, MulOp{}); }
void MulC(const c32* src, c32 c, c32* dst, int n) noexcept {
  if (Bad(src, dst, n)) return;
  volk_32fc_s32fc_multiply_32fc(dst, src, c, static_cast<unsigned>(n));
}
PXK_CLONES void MulC(const c64* src, c64 c, c64* dst, int n) noexcept {
  // Each part of the product mixes both parts of the element, so in-place use depends on WithCplxC
  // loading the pair before it stores.
  WithCplxC(
      src, c, dst, n, [](double r, double i, double cr, double ci) { return r * cr - i * ci; },
      [](double r, double i, double cr, double ci) { return r * ci + i * cr; });
}

PXK_CLONES void Div(const float* a, const float* b, float* dst, int n) noexcept { Binary(a, b, dst, n, DivOp{}); }
PXK_CLONES void Div(const double* a, const double* b, double* dst, int n) noexcept { Binary(a, b, dst, n, DivOp{}); }
PXK_CLONES void Div(const c32* a, const c32* b, c32* dst, int n) noexcept { DivCplx(a, b, dst, n); }
PXK_CLONES void Div(const c64* a, const c64* b, c64* dst, int n) noexcept {
  if (Bad(a, b, dst, n)) return;
  // DivOne picks its branch per element, from the magnitudes of that element's divisor.
  for (int i = 0; i < n; ++i) dst[i] = DivOne(a[i], b[i]);
}

PXK_CLONES void DivC(const float* src, float c, float* dst, int n) noexcept { WithC(src, c, dst, n, DivOp{}); }
PXK_CLONES void DivC(const double* src, double c, double* dst, int n) noexcept { WithC(src, c, dst, n, DivOp{}); }
PXK_CLONES void DivC(const c32* src, c32 c, c32* dst, int n) noexcept {
  if (Bad(src, dst, n)) return;
  // One reciprocal of the constant in double, then a product per element.
  const c64 inv = DivOne(c64(1.0, 0.0), c64(c));
  const float* s = Flat(src);
  float* d = Flat(dst);
  // For c = 2i the reciprocal is 0 - 0.5i, so src = 4 + 6i gives 0 + 3 = 3 and -2 + 0 = -2, that
  // is 3 - 2i.
  const double ir = inv.real(), ii = inv.imag();
  for (int i = 0; i < n; ++i) {
    // The element is widened too, so both products and their sum stay in double and are rounded to
    // float only at the store.
    const double r = s[2 * i], m = s[2 * i + 1];
    d[2 * i] = static_cast<float>(r * ir - m * ii);
    d[2 * i + 1] = static_cast<float>(r * ii + m * ir);
  }
}
PXK_CLONES void DivC(const c64* src, c64 c, c64* dst, int n) noexcept {
  if (Bad(src, dst, n)) return;
  // Divides each element instead of multiplying by a reciprocal as the c32 form does: for c =
  // 1e-310 the reciprocal would overflow double, while 1e-310 / c still gives 1.
  for (int i = 0; i < n; ++i) dst[i] = DivOne(src[i], c);
}
PXK_CLONES void DivCRev(float c, const float* src, float* dst, int n) noexcept { WithC(src, c, dst, n, RevDivOp{}); }
PXK_CLONES void DivCRev(double c, const double* src, double* dst, int n) noexcept { WithC(src, c, dst, n, RevDivOp{}); }

// ---- rearrangement and complex parts ---------------------------------------------------
PXK_CLONES void Flip(const float* src, float* dst, int n) noexcept { FlipT(src, dst, n); }
PXK_CLONES void Flip(const double* src, double* dst, int n) noexcept { FlipT(src, dst, n); }
// Only the order of the elements changes, not that of the parts within one: 1 + 2i, 3 + 4i becomes
// 3 + 4i, 1 + 2i.
PXK_CLONES void Flip(const c32* src, c32* dst, int n) noexcept { FlipT(src, dst, n); }
PXK_CLONES void Flip(const c64* src, c64* dst, int n) noexcept { FlipT(src, dst, n); }

PXK_CLONES void Real(const c32* src, float* dst, int n) noexcept { PartT(src, dst, n, 0); }
PXK_CLONES void Real(const c64* src, double* dst, int n) noexcept { PartT(src, dst, n, 0); }
PXK_CLONES void Imag(const c32* src, float* dst, int n) noexcept { PartT(src, dst, n, 1); }
PXK_CLONES void Imag(const c64* src, double* dst, int n) noexcept { PartT(src, dst, n, 1); }
PXK_CLONES void RealToCplx(const float* re, const float* im, c32* dst, int n) noexcept { RealToCplxT(re, im, dst, n); }
PXK_CLONES void RealToCplx(const double* re, const double* im, c64* dst, int n) noexcept { RealToCplxT(re, im, dst, n); }

PXK_CLONES void Conj(const c32* src, c32* dst, int n) noexcept { ConjT(src, dst, n); }
PXK_CLONES void Conj(const c64* src, c64* dst, int n) noexcept { ConjT(src, dst, n); }

}  // namespace pxk
