// Element-wise functions and reductions. Single-precision transcendentals go
// through double and are rounded once, which keeps them within an ulp or so
// of the exact value; single-precision sums accumulate in double so that
// blocks of millions of samples keep their small terms.
#include <cmath>
#include <limits>

#include "pxk/vector.h"

#include "pxk/simd.h"

namespace pxk {
namespace {

// A null pointer or a count below one makes the callers return early, so the loops and divisions
// behind this test can assume n is at least 1.
inline bool Bad(const void* p, int n) { return p == nullptr || n < 1; }
inline bool Bad(const void* a, const void* b, int n) { return a == nullptr || b == nullptr || n < 1; }

// Each element is read before its own slot is written, so dst may equal src. A dst shifted forward
// into src would feed results back: with dst = src + 1, the second step applies f to the first
// result.
template <typename T, typename F>
void Apply(const T* src, T* dst, int n, F f) {
  if (Bad(src, dst, n)) return;
  for (int i = 0; i < n; ++i) dst[i] = f(src[i]);
}

// Float in, double evaluation, float out.
template <typename F>
void ApplyWide(const float* src, float* dst, int n, F f) {
  if (Bad(src, dst, n)) return;
  // One narrowing per element, after f has run in double, so rounding to single happens once.
  for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(f(static_cast<double>(src[i])));
}

// std::complex is laid out as two adjacent reals, so element i is found at indices 2i (real) and
// 2i + 1 (imaginary). The loops over flat data below depend on that order.
inline const float* Flat(const c32* p) { return reinterpret_cast<const float*>(p); }
inline const double* Flat(const c64* p) { return reinterpret_cast<const double*>(p); }

// The squares are formed in R without scaling, so for float a component above about 1.8e19 already
// gives infinity, and very small components underflow to zero. The plain formula has no branch or
// library scaling step in the loop.
template <typename R>
void AbsCplx(const std::complex<R>* src, R* dst, int n) {
  if (Bad(src, dst, n)) return;
  const R* s = Flat(src);
  for (int i = 0; i < n; ++i) {
    const R re = s[2 * i], im = s[2 * i + 1];
    dst[i] = std::sqrt(re * re + im * im);
  }
}

// Squared magnitude without the root: 3 + 4i gives 25 here and 5 from AbsCplx.
template <typename R>
void PowerCplx(const std::complex<R>* src, R* dst, int n) {
  if (Bad(src, dst, n)) return;
  const R* s = Flat(src);
  for (int i = 0; i < n; ++i) {
    const R re = s[2 * i], im = s[2 * i + 1];
    dst[i] = re * re + im * im;
  }
}

template <typename R>
void PhaseCplx(const std::complex<R>* src, R* dst, int n) {
  if (Bad(src, dst, n)) return;
  const R* s = Flat(src);
  // atan2 takes the imaginary part first and uses both signs, so results span -pi to pi: -1 + 0i
  // gives pi and 0 + 1i gives pi/2. A zero sample gives a zero angle rather than a division error.
  for (int i = 0; i < n; ++i) dst[i] = std::atan2(s[2 * i + 1], s[2 * i]);
}

template <typename R>
void Hann(R* buf, int n) {
  // The symmetric window is defined from three points on.
  if (buf == nullptr || n < 3) return;
  // Dividing by n - 1 puts both end points on a zero of the window. For n = 5 the factors are 0,
  // 0.5, 1, 0.5, 0. The early return also keeps n = 1 from dividing by zero.
  const double w = 2.0 * M_PI / static_cast<double>(n - 1);
  for (int i = 0; i < n; ++i) buf[i] = static_cast<R>(buf[i] * (0.5 - 0.5 * std::cos(w * i)));
}

// Sums with eight independent accumulators: the compiler keeps them in vector
// registers, so the adds' latency overlaps, and each accumulator's rounding
// error grows with n/8 rather than n.
template <typename Acc, typename T>
Acc SumFlat(const T* s, long m) {
  // The caller has to check the pointer and count; a count of zero would simply return 0.
  Acc a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  long i = 0;
  for (; i + 8 <= m; i += 8)
    for (int j = 0; j < 8; ++j) a[j] += static_cast<Acc>(s[i + j]);
  // Up to seven leftovers go to the first accumulator. With m = 19, two blocks cover 16 values and
  // this loop adds the last three.
  for (; i < m; ++i) a[0] += static_cast<Acc>(s[i]);
  // Adding accumulators in pairs keeps the partial sums of similar size. SumCplx uses the same
  // even and odd grouping, where it also separates real from imaginary.
  return ((a[0] + a[4]) + (a[2] + a[6])) + ((a[1] + a[5]) + (a[3] + a[7]));
}

// Sum over an interleaved complex array: even terms are real parts.
template <typename Acc, typename T>
std::complex<Acc> SumCplx(const T* s, long n) {
  Acc a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // n is already long here, so doubling an int-sized count happens in long arithmetic rather than
  // in int.
  const long m = 2 * n;
  long i = 0;
  for (; i + 8 <= m; i += 8)
    for (int j = 0; j < 8; ++j) a[j] += static_cast<Acc>(s[i + j]);
  // m is even and blocks take eight values, so the rest starts on a real part and comes in whole
  // pairs. For n = 5, m is 10: one block, then one pair. Stepping by one would mix the two parts.
  for (; i < m; i += 2) {
    a[0] += static_cast<Acc>(s[i]);
    a[1] += static_cast<Acc>(s[i + 1]);
  }
  // Even accumulators hold only real parts and odd ones only imaginary parts, so the two groups
  // must stay apart.
  return {(a[0] + a[4]) + (a[2] + a[6]), (a[1] + a[5]) + (a[3] + a[7])};
}

// Both factors are widened before multiplying. With float input and a double accumulator the
// product is exact, since two 24-bit significands need at most 48 of the 53 bits; only the
// additions round.
template <typename Acc, typename T>
Acc Dot(const T* a, const T* b, int n) {
  Acc a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    a0 += static_cast<Acc>(a[i]) * static_cast<Acc>(b[i]);
    a1 += static_cast<Acc>(a[i + 1]) * static_cast<Acc>(b[i + 1]);
    a2 += static_cast<Acc>(a[i + 2]) * static_cast<Acc>(b[i + 2]);
    a3 += static_cast<Acc>(a[i + 3]) * static_cast<Acc>(b[i + 3]);
  }
  // At most three leftover products, all added to the first accumulator.
  for (; i < n; ++i) a0 += static_cast<Acc>(a[i]) * static_cast<Acc>(b[i]);
  return (a0 + a2) + (a1 + a3);
}

// Neither operand is conjugated: (1 + 2i)(3 + 4i) adds -5 to re and 10 to im. A vector with itself
// therefore does not give its energy, as i times i contributes -1; a caller wanting that has to
// conjugate one input first.
template <typename Acc, typename T>
std::complex<Acc> DotCplx(const T* a, const T* b, int n) {
  Acc re = 0, im = 0;
  for (int k = 0; k < n; ++k) {
    const Acc ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    re += ar * br - ai * bi;
    im += ar * bi + ai * br;
  }
  return {re, im};
}

template <typename T>
T StdDevT(const T* src, int n) {
  // A single sample has no spread to estimate, and the n - 1 divisor below would be zero, so it
  // returns 0 like empty input.
  if (Bad(src, n) || n < 2) return T(0);
  // Two passes in double: the mean first, then the squared deviations, which
  // avoids the cancellation of the one-pass formula on offset data.
  const double mean = SumFlat<double>(src, n) / n;
  // Alternate elements go to two accumulators, and an odd last element joins the first. For {1, 3}
  // the mean is 2, the squares add up to 2, and dividing by n - 1 = 1 gives about 1.414.
  double a0 = 0, a1 = 0;
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const double d0 = src[i] - mean, d1 = src[i + 1] - mean;
    a0 += d0 * d0;
    a1 += d1 * d1;
  }
  for (; i < n; ++i) {
    const double d = src[i] - mean;
    a0 += d * d;
  }
  return static_cast<T>(std::sqrt((a0 + a1) / (n - 1)));
}

// Index of the first extreme under 'better'; NaN elements never win.
template <typename T, typename Better>
int ExtremeIndex(const T* src, int n, Better better) {
  if (Bad(src, n)) return -1;
  int best = -1;
  for (int i = 0; i < n; ++i) {
    // A NaN accepted as the first candidate would stay there, because every later comparison with
    // it is false.
    if (std::isnan(src[i])) continue;
    // The first non-NaN element is taken unconditionally. After that 'better' must be strict for
    // ties to keep the earlier index: {3, 1, 1} under Less gives 1. If nothing qualifies, best
    // stays -1.
    if (best < 0 || better(src[i], src[best])) best = i;
  }
  return best;
}

// Empty or all-NaN input yields 0, which looks the same as a real extreme of 0. Callers who must
// tell them apart need the index functions, which return -1.
template <typename T, typename Better>
T ExtremeValue(const T* src, int n, Better better) {
  const int i = ExtremeIndex(src, n, better);
  return i < 0 ? T(0) : src[i];
}

// The call operator is a template, so one stateless type serves both precisions. Using <= here
// would make ties return the last index.
struct Less {
  template <typename T>
  bool operator()(T a, T b) const { return a < b; }
};
struct Greater {
  template <typename T>
  bool operator()(T a, T b) const { return a > b; }
};

template <typename T>
T MaxAbsT(const T* src, int n) {
  if (Bad(src, n)) return T(0);
  // Starting from zero is harmless because magnitudes are not negative. It also makes all-NaN
  // input return 0.
  T m = 0;
  for (int i = 0; i < n; ++i) {
    const T a = std::fabs(src[i]);
    m = a > m ? a : m;  // NaN compares false and is skipped
  }
  return m;
}

template <typename T>
void SincT(const T* src, T* dst, int n) {
  if (Bad(src, dst, n)) return;
  constexpr T pi = static_cast<T>(M_PI);
  for (int i = 0; i < n; ++i) {
    const T x = src[i];
    // At zero the quotient would be 0/0, so the limit 1 is stored directly. Negative zero compares
    // equal and takes this branch too.
    if (x == T(0)) {
      dst[i] = T(1);
      continue;
    }
    const double px = static_cast<double>(pi * x);
    dst[i] = static_cast<T>(std::sin(px) / px);
  }
}

}  // namespace

// In this family the float overloads go through ApplyWide and the double ones through Apply, which
// has nothing to widen. Both inherit the null and count checks, and in-place use works.
void Sin(const float* src, float* dst, int n) noexcept { ApplyWide(src, dst, n, [](double x) { return std::sin(x); }); }
void Sin(const double* src, double* dst, int n) noexcept { Apply(src, dst, n, [](double x) { return std::sin(x); }); }
void Cos(const float* src, float* dst, int n) noexcept { ApplyWide(src, dst, n, [](double x) { return std::cos(x); }); }
void Cos(const double* src, double* dst, int n) noexcept { Apply(src, dst, n, [](double x) { return std::cos(x); }); }

void SinCos(const float* src, float* sinDst, float* cosDst, int n) noexcept {
  // Both outputs are required; if one is null, the other is left unwritten as well. They must be
  // different buffers, or the cosine store would replace the sine.
  if (Bad(src, n) || sinDst == nullptr || cosDst == nullptr) return;
  for (int i = 0; i < n; ++i) {
    // Read before writing: either output may be the source.
    const double x = src[i];
    const float s = static_cast<float>(std::sin(x));
    const float c = static_cast<float>(std::cos(x));
    sinDst[i] = s;
    cosDst[i] = c;
  }
}
void SinCos(const double* src, double* sinDst, double* cosDst, int n) noexcept {
  if (Bad(src, n) || sinDst == nullptr || cosDst == nullptr) return;
  for (int i = 0; i < n; ++i) {
    // Same read-before-write order as the float overload, so either output may also be the source
    // here.
    const double x = src[i];
    const double s = std::sin(x), c = std::cos(x);
    sinDst[i] = s;
    cosDst[i] = c;
  }
}

// Multiplication and square root are correctly rounded in single precision under IEEE arithmetic,
// so the float versions of Sqr and Sqrt gain nothing from double and use Apply.
PXK_CLONES void Sqr(const float* src, float* dst, int n) noexcept { Apply(src, dst, n, [](float x) { return x * x; }); }
PXK_CLONES void Sqr(const double* src, double* dst, int n) noexcept { Apply(src, dst, n, [](double x) { return x * x; }); }
PXK_CLONES void Sqrt(const float* src, float* dst, int n) noexcept { Apply(src, dst, n, [](float x) { return std::sqrt(x); }); }
PXK_CLONES void Sqrt(const double* src, double* dst, int n) noexcept { Apply(src, dst, n, [](double x) { return std::sqrt(x); }); }
// Zero gives minus infinity and negative input gives NaN, here and in Log10; neither is filtered
// out.
void Ln(const float* src, float* dst, int n) noexcept { ApplyWide(src, dst, n, [](double x) { return std::log(x); }); }
void Ln(const double* src, double* dst, int n) noexcept { Apply(src, dst, n, [](double x) { return std::log(x); }); }
void Log10(const float* src, float* dst, int n) noexcept {
  ApplyWide(src, dst, n, [](double x) { return std::log10(x); });
}
void Log10(const double* src, double* dst, int n) noexcept {
  Apply(src, dst, n, [](double x) { return std::log10(x); });
}
// The range limit of float still applies on narrowing: exp(89) is about 4.5e38, fine in double but
// infinity as a float.
void Exp(const float* src, float* dst, int n) noexcept { ApplyWide(src, dst, n, [](double x) { return std::exp(x); }); }
void Exp(const double* src, double* dst, int n) noexcept { Apply(src, dst, n, [](double x) { return std::exp(x); }); }
PXK_CLONES void Abs(const float* src, float* dst, int n) noexcept { Apply(src, dst, n, [](float x) { return std::fabs(x); }); }
PXK_CLONES void Abs(const double* src, double* dst, int n) noexcept { Apply(src, dst, n, [](double x) { return std::fabs(x); }); }
PXK_CLONES void Abs(const c32* src, float* dst, int n) noexcept { AbsCplx(src, dst, n); }
PXK_CLONES void Abs(const c64* src, double* dst, int n) noexcept { AbsCplx(src, dst, n); }
PXK_CLONES void PowerSpectrum(const c32* src, float* dst, int n) noexcept { PowerCplx(src, dst, n); }
PXK_CLONES void PowerSpectrum(const c64* src, double* dst, int n) noexcept { PowerCplx(src, dst, n); }
void Phase(const c32* src, float* dst, int n) noexcept { PhaseCplx(src, dst, n); }
void Phase(const c64* src, double* dst, int n) noexcept { PhaseCplx(src, dst, n); }
void Sinc(const float* src, float* dst, int n) noexcept { SincT(src, dst, n); }
void Sinc(const double* src, double* dst, int n) noexcept { SincT(src, dst, n); }
// The window multiplies the samples already in buf; it does not fill the buffer with window
// values. Buffers shorter than three are left as they are.
void WinHann_I(float* buf, int n) noexcept { Hann(buf, n); }
void WinHann_I(double* buf, int n) noexcept { Hann(buf, n); }

PXK_CLONES float Sum(const float* src, int n) noexcept {
  // SumFlat does no checking of its own, so the guard has to come first. The double total is
  // rounded to float once, at the end.
  return Bad(src, n) ? 0.0f : static_cast<float>(SumFlat<double>(src, n));
}
PXK_CLONES double Sum(const double* src, int n) noexcept { return Bad(src, n) ? 0.0 : SumFlat<double>(src, n); }
PXK_CLONES c32 Sum(const c32* src, int n) noexcept {
  if (Bad(src, n)) return c32(0.f, 0.f);
  const c64 s = SumCplx<double>(Flat(src), n);
  return c32(static_cast<float>(s.real()), static_cast<float>(s.imag()));
}
PXK_CLONES c64 Sum(const c64* src, int n) noexcept { return Bad(src, n) ? c64(0.0, 0.0) : SumCplx<double>(Flat(src), n); }

float StdDev(const float* src, int n) noexcept { return StdDevT(src, n); }
double StdDev(const double* src, int n) noexcept { return StdDevT(src, n); }

// Min and Max read the element that MinIndex and MaxIndex find, so value and index agree on ties
// and NaN handling.
float Min(const float* src, int n) noexcept { return ExtremeValue(src, n, Less{}); }
double Min(const double* src, int n) noexcept { return ExtremeValue(src, n, Less{}); }
float Max(const float* src, int n) noexcept { return ExtremeValue(src, n, Greater{}); }
double Max(const double* src, int n) noexcept { return ExtremeValue(src, n, Greater{}); }
float MaxAbs(const float* src, int n) noexcept { return MaxAbsT(src, n); }
double MaxAbs(const double* src, int n) noexcept { return MaxAbsT(src, n); }
int MinIndex(const float* src, int n) noexcept { return ExtremeIndex(src, n, Less{}); }
int MinIndex(const double* src, int n) noexcept { return ExtremeIndex(src, n, Less{}); }
int MaxIndex(const float* src, int n) noexcept { return ExtremeIndex(src, n, Greater{}); }
int MaxIndex(const double* src, int n) noexcept { return ExtremeIndex(src, n, Greater{}); }

PXK_CLONES float DotProd(const float* a, const float* b, int n) noexcept {
  return Bad(a, b, n) ? 0.0f : static_cast<float>(Dot<double>(a, b, n));
}
PXK_CLONES double DotProd(const double* a, const double* b, int n) noexcept { return Bad(a, b, n) ? 0.0 : Dot<double>(a, b, n); }
PXK_CLONES c32 DotProd(const c32* a, const c32* b, int n) noexcept {
  if (Bad(a, b, n)) return c32(0.f, 0.f);
  // Accumulating in c64 delays rounding until both sums are complete; each part is then narrowed
  // separately.
  const c64 s = DotCplx<double>(Flat(a), Flat(b), n);
  return c32(static_cast<float>(s.real()), static_cast<float>(s.imag()));
}
PXK_CLONES c64 DotProd(const c64* a, const c64* b, int n) noexcept {
  return Bad(a, b, n) ? c64(0.0, 0.0) : DotCplx<double>(Flat(a), Flat(b), n);
}

}  // namespace pxk
