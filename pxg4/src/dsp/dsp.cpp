/*
 * Forwards typed array operations to the pxk kernels, so that callers depend on one set of
 * overloads chosen by element type. Most functions are a single call, but some reorder arguments,
 * map to a kernel of another name or combine two steps: Set, the constant-first SubC and DivC,
 * Log, Mean and RMS. No state is held here; buffers belong to the caller, and a tone's phase lives
 * in the caller's variable between calls.
 */
#include "dsp/dsp.h"

#include <cmath>

#include "pxk/assert.h"
#include "pxk/memory.h"
#include "pxk/tone.h"
#include "pxk/vector.h"

namespace DSP {

// Taken from the pxk allocator, so the block goes back through AlignedFree, not free or delete.
void* AlignedMalloc(unsigned long bytes) { return pxk::AlignedMalloc(bytes); }
void AlignedFree(void* p) { pxk::AlignedFree(p); }

// Unsigned arithmetic: n - 1 of the most negative int would overflow.
bool IsPowerOfTwo(int n) {
  // 8 passes (7 & 8 = 0) and 12 fails (11 & 12 = 8). For 0, u - 1 wraps to all ones and the result
  // is still 0. The most negative int becomes 2^31 and passes as well.
  const unsigned u = static_cast<unsigned>(n);
  return ((u - 1u) & u) == 0u;
}

int IntLog2(int n) {
  // 0 passes this test, and Log2 then returns 0 for it.
  PXG_ASSERT_MSG(IsPowerOfTwo(n), "false");
  return Log2(n);
}

int Log2(int n) {
  int k = 0;
  // Counts halvings down to 1: 10, 5, 2, 1 gives 3. Zero and negative values never enter the loop.
  while (n > 1) {
    n >>= 1;
    ++k;
  }
  return k;
}

void Zero(float* dst, int n) { pxk::Zero(dst, n); }
void Zero(c32* dst, int n) { pxk::Zero(dst, n); }
void Zero(double* dst, int n) { pxk::Zero(dst, n); }
void Zero(c64* dst, int n) { pxk::Zero(dst, n); }

// The kernel takes the value first and the destination second, the reverse of this interface. The
// arguments must stay swapped here.
void Set(float* dst, float value, int n) { pxk::Set(value, dst, n); }
void Set(c32* dst, c32 value, int n) { pxk::Set(value, dst, n); }
void Set(double* dst, double value, int n) { pxk::Set(value, dst, n); }
void Set(c64* dst, c64 value, int n) { pxk::Set(value, dst, n); }

void Copy(const float* src, float* dst, int n) { pxk::Copy(src, dst, n); }
void Copy(const c32* src, c32* dst, int n) { pxk::Copy(src, dst, n); }
void Copy(const double* src, double* dst, int n) { pxk::Copy(src, dst, n); }
void Copy(const c64* src, c64* dst, int n) { pxk::Copy(src, dst, n); }

// Needed for shifting a buffer within itself: Move(buf + 10, buf, 90) reads and writes ranges that
// share 80 elements, which Copy does not serve.
void Move(const float* src, float* dst, int n) { pxk::Move(src, dst, n); }
void Move(const c32* src, c32* dst, int n) { pxk::Move(src, dst, n); }
void Move(const double* src, double* dst, int n) { pxk::Move(src, dst, n); }
void Move(const c64* src, c64* dst, int n) { pxk::Move(src, dst, n); }

void Convert(const float* src, double* dst, int n) { pxk::Convert(src, dst, n); }
void Convert(const double* src, float* dst, int n) { pxk::Convert(src, dst, n); }
void Convert(const c32* src, c64* dst, int n) { pxk::Convert(src, dst, n); }
void Convert(const c64* src, c32* dst, int n) { pxk::Convert(src, dst, n); }
// Scale 15 maps 16384 to 0.5. The conversion back to short also multiplies by 2^-scale, so undoing
// it takes scale -15, where 1.0 becomes 32768 and saturates to 32767.
void Convert(const short* src, float* dst, int n, int scale) { pxk::Convert(src, dst, n, scale); }
void Convert(const float* src, short* dst, int n, int scale) { pxk::Convert(src, dst, n, scale); }

void AndC(const uint32_t* src, uint32_t value, uint32_t* dst, int n) { pxk::AndC(src, value, dst, n); }

void Add(const float* a, const float* b, float* dst, int n) { pxk::Add(a, b, dst, n); }
void Add(const c32* a, const c32* b, c32* dst, int n) { pxk::Add(a, b, dst, n); }
void Add(const double* a, const double* b, double* dst, int n) { pxk::Add(a, b, dst, n); }
void Add(const c64* a, const c64* b, c64* dst, int n) { pxk::Add(a, b, dst, n); }
void AddC(const float* src, float c, float* dst, int n) { pxk::AddC(src, c, dst, n); }
void AddC(const c32* src, c32 c, c32* dst, int n) { pxk::AddC(src, c, dst, n); }
void AddC(const double* src, double c, double* dst, int n) { pxk::AddC(src, c, dst, n); }
void AddC(const c64* src, c64 c, c64* dst, int n) { pxk::AddC(src, c, dst, n); }

void Sub(const float* a, const float* b, float* dst, int n) { pxk::Sub(a, b, dst, n); }
void Sub(const c32* a, const c32* b, c32* dst, int n) { pxk::Sub(a, b, dst, n); }
void Sub(const double* a, const double* b, double* dst, int n) { pxk::Sub(a, b, dst, n); }
void Sub(const c64* a, const c64* b, c64* dst, int n) { pxk::Sub(a, b, dst, n); }
void SubC(const float* src, float c, float* dst, int n) { pxk::SubC(src, c, dst, n); }
void SubC(const c32* src, c32 c, c32* dst, int n) { pxk::SubC(src, c, dst, n); }
void SubC(const double* src, double c, double* dst, int n) { pxk::SubC(src, c, dst, n); }
void SubC(const c64* src, c64 c, c64* dst, int n) { pxk::SubC(src, c, dst, n); }
void SubC(float c, const float* src, float* dst, int n) { pxk::SubCRev(c, src, dst, n); }
void SubC(c32 c, const c32* src, c32* dst, int n) { pxk::SubCRev(c, src, dst, n); }
void SubC(double c, const double* src, double* dst, int n) { pxk::SubCRev(c, src, dst, n); }
void SubC(c64 c, const c64* src, c64* dst, int n) { pxk::SubCRev(c, src, dst, n); }

void Mul(const float* a, const float* b, float* dst, int n) { pxk::Mul(a, b, dst, n); }
// Full complex product, not part by part: (1 + 2j)(3 + 4j) = -5 + 10j.
void Mul(const c32* a, const c32* b, c32* dst, int n) { pxk::Mul(a, b, dst, n); }
void Mul(const double* a, const double* b, double* dst, int n) { pxk::Mul(a, b, dst, n); }
void Mul(const c64* a, const c64* b, c64* dst, int n) { pxk::Mul(a, b, dst, n); }
void MulC(const float* src, float c, float* dst, int n) { pxk::MulC(src, c, dst, n); }
void MulC(const c32* src, c32 c, c32* dst, int n) { pxk::MulC(src, c, dst, n); }
void MulC(const double* src, double c, double* dst, int n) { pxk::MulC(src, c, dst, n); }
void MulC(const c64* src, c64 c, c64* dst, int n) { pxk::MulC(src, c, dst, n); }

void Div(const float* a, const float* b, float* dst, int n) { pxk::Div(a, b, dst, n); }
void Div(const c32* a, const c32* b, c32* dst, int n) { pxk::Div(a, b, dst, n); }
void Div(const double* a, const double* b, double* dst, int n) { pxk::Div(a, b, dst, n); }
void Div(const c64* a, const c64* b, c64* dst, int n) { pxk::Div(a, b, dst, n); }
// Division by a constant exists for float, double and c64, but not for c32.
void DivC(const float* src, float c, float* dst, int n) { pxk::DivC(src, c, dst, n); }
void DivC(const double* src, double c, double* dst, int n) { pxk::DivC(src, c, dst, n); }
void DivC(const c64* src, c64 c, c64* dst, int n) { pxk::DivC(src, c, dst, n); }
void DivC(float c, const float* src, float* dst, int n) { pxk::DivCRev(c, src, dst, n); }
void DivC(double c, const double* src, double* dst, int n) {
  // Both steps must be refused together. With a null src and a valid dst, the kernel would leave
  // dst alone and MulC would then scale its old contents by c.
  if (src == nullptr || dst == nullptr || n < 1) return;
  // Reciprocal first, then the product, so the result is rounded twice and can differ from c / src
  // in the last bit: 49 * (1 / 49) gives 0.9999999999999999. The second step reads only dst, which
  // keeps in-place use working.
  pxk::DivCRev(1.0, src, dst, n);
  pxk::MulC(dst, c, dst, n);
}

void Flip(const float* src, float* dst, int n) { pxk::Flip(src, dst, n); }
void Flip(const c32* src, c32* dst, int n) { pxk::Flip(src, dst, n); }
void Flip(const double* src, double* dst, int n) { pxk::Flip(src, dst, n); }
void Flip(const c64* src, c64* dst, int n) { pxk::Flip(src, dst, n); }

void Real(const c32* src, float* dst, int n) { pxk::Real(src, dst, n); }
void Real(const c64* src, double* dst, int n) { pxk::Real(src, dst, n); }
void Imag(const c32* src, float* dst, int n) { pxk::Imag(src, dst, n); }
void Imag(const c64* src, double* dst, int n) { pxk::Imag(src, dst, n); }
void RealToCplx(const float* re, const float* im, c32* dst, int n) { pxk::RealToCplx(re, im, dst, n); }
void RealToCplx(const double* re, const double* im, c64* dst, int n) { pxk::RealToCplx(re, im, dst, n); }

void Conj(const c32* src, c32* dst, int n) { pxk::Conj(src, dst, n); }
void Conj(const c64* src, c64* dst, int n) { pxk::Conj(src, dst, n); }

void Sin(const float* src, float* dst, int n) { pxk::Sin(src, dst, n); }
void Sin(const double* src, double* dst, int n) { pxk::Sin(src, dst, n); }
void Cos(const float* src, float* dst, int n) { pxk::Cos(src, dst, n); }
void Cos(const double* src, double* dst, int n) { pxk::Cos(src, dst, n); }
// Sine comes first, then cosine. Both are float pointers, so the compiler does not notice a swap.
void SinCos(const float* src, float* sinDst, float* cosDst, int n) { pxk::SinCos(src, sinDst, cosDst, n); }
void Sqr(const float* src, float* dst, int n) { pxk::Sqr(src, dst, n); }
void Sqr(const double* src, double* dst, int n) { pxk::Sqr(src, dst, n); }
void Sqrt(const float* src, float* dst, int n) { pxk::Sqrt(src, dst, n); }
void Sqrt(const double* src, double* dst, int n) { pxk::Sqrt(src, dst, n); }
// Natural logarithm, hence the kernel's other name: 100 gives about 4.605 here and 2 in Log10.
void Log(const float* src, float* dst, int n) { pxk::Ln(src, dst, n); }
void Log(const double* src, double* dst, int n) { pxk::Ln(src, dst, n); }
void Log10(const float* src, float* dst, int n) { pxk::Log10(src, dst, n); }
void Log10(const double* src, double* dst, int n) { pxk::Log10(src, dst, n); }
void Exp(const float* src, float* dst, int n) { pxk::Exp(src, dst, n); }
void Exp(const double* src, double* dst, int n) { pxk::Exp(src, dst, n); }
void Abs(const float* src, float* dst, int n) { pxk::Abs(src, dst, n); }
void Abs(const double* src, double* dst, int n) { pxk::Abs(src, dst, n); }
// The destination holds n real values, not complex ones. As the squares are formed in float, a
// component of 1e20 overflows to infinity although the magnitude itself would fit.
void Abs(const c32* src, float* dst, int n) { pxk::Abs(src, dst, n); }
void Abs(const c64* src, double* dst, int n) { pxk::Abs(src, dst, n); }
// Saves the square root of Abs where only power matters: 3 + 4j gives 25 here and 5 there.
void PowerSpectrum(const c32* src, float* dst, int n) { pxk::PowerSpectrum(src, dst, n); }
void PowerSpectrum(const c64* src, double* dst, int n) { pxk::PowerSpectrum(src, dst, n); }
void Phase(const c32* src, float* dst, int n) { pxk::Phase(src, dst, n); }
void Phase(const c64* src, double* dst, int n) { pxk::Phase(src, dst, n); }
void Sinc(const float* src, float* dst, int n) { pxk::Sinc(src, dst, n); }
void Sinc(const double* src, double* dst, int n) { pxk::Sinc(src, dst, n); }
void WinHann_I(float* buf, int n) { pxk::WinHann_I(buf, n); }

float Sum(const float* src, int n) { return pxk::Sum(src, n); }
c32 Sum(const c32* src, int n) { return pxk::Sum(src, n); }
double Sum(const double* src, int n) { return pxk::Sum(src, n); }
c64 Sum(const c64* src, int n) { return pxk::Sum(src, n); }

// The count in the element's precision; n == 0 gives 0/0, a NaN, on purpose.
float Mean(const float* src, int n) { return Sum(src, n) / static_cast<float>(n); }
// Divides both parts by a real count, so no complex division is involved. With n == 0 both parts
// become NaN.
c32 Mean(const c32* src, int n) {
  const c32 s = Sum(src, n);
  const float d = static_cast<float>(n);
  return c32(s.real() / d, s.imag() / d);
}
double Mean(const double* src, int n) { return Sum(src, n) / static_cast<double>(n); }
c64 Mean(const c64* src, int n) {
  const c64 s = Sum(src, n);
  const double d = static_cast<double>(n);
  return c64(s.real() / d, s.imag() / d);
}

// Divides by n - 1, not n: the values 1 and 3 give sqrt(2), about 1.414.
float StdDev(const float* src, int n) { return pxk::StdDev(src, n); }
// The 0 returned for an empty range looks like a real extreme, so callers that may pass n < 1 have
// to check n themselves.
float Min(const float* src, int n) { return pxk::Min(src, n); }
double Min(const double* src, int n) { return pxk::Min(src, n); }
float Max(const float* src, int n) { return pxk::Max(src, n); }
double Max(const double* src, int n) { return pxk::Max(src, n); }
float MaxAbs(const float* src, int n) { return pxk::MaxAbs(src, n); }
// Check for -1 before using the result as an index, as an empty range returns it.
int MinIndex(const float* src, int n) { return pxk::MinIndex(src, n); }
int MinIndex(const double* src, int n) { return pxk::MinIndex(src, n); }
int MaxIndex(const float* src, int n) { return pxk::MaxIndex(src, n); }
int MaxIndex(const double* src, int n) { return pxk::MaxIndex(src, n); }

// The dot product of the array with itself is the sum of squares: 3 and 4 give sqrt(25 / 2), about
// 3.54. Unlike Mean, an empty range returns 0, because the guard avoids 0 / 0.
float RMS(const float* src, int n) {
  if (n < 1) return 0.0f;
  return std::sqrt(pxk::DotProd(src, src, n) / static_cast<float>(n));
}
double RMS(const double* src, int n) {
  if (n < 1) return 0.0;
  return std::sqrt(pxk::DotProd(src, src, n) / static_cast<double>(n));
}

// Passing the same phase variable to successive calls joins the blocks without a jump. From phase
// 0, frequency 0.25 and n = 3 give 1, 0, -1 times the magnitude and leave 3 pi / 2, where the next
// block starts.
void ToneDirectAcc_32f(float* dst, int n, float magnitude, float frequency, float* phase) {
  pxk::Tone(dst, n, magnitude, frequency, phase);
}
// Frequencies from 0.5 up to 1 stand for negative ones: -0.1 cycles per sample is passed as 0.9.
void ToneDirectAcc_32fc(c32* dst, int n, float magnitude, float frequency, float* phase) {
  pxk::Tone(dst, n, magnitude, frequency, phase);
}
// The phase variable must be a double here, so one kept for the float versions cannot be shared
// with this one.
void ToneDirectAcc_64f(double* dst, int n, double magnitude, double frequency, double* phase) {
  pxk::Tone(dst, n, magnitude, frequency, phase);
}
void ToneDirectAcc_64fc(c64* dst, int n, double magnitude, double frequency, double* phase) {
  pxk::Tone(dst, n, magnitude, frequency, phase);
}

}  // namespace DSP
