#pragma once
// Element-wise vector kernels over caller-owned arrays.
//
// Conventions shared by every kernel here:
// - n is an element count (complex elements for c32/c64); n < 1 or a null
//   pointer leaves the destination untouched, reductions then return 0.
// - The destination may be a source (in-place use); only Move accepts other
//   overlapping ranges.
// - Pointers need no particular alignment; aligned blocks are merely faster.

#include <cstdint>

#include "pxk/types.h"

namespace pxk {

// ---- fill and copy ---------------------------------------------------------
void Zero(float* dst, int n) noexcept;
void Zero(double* dst, int n) noexcept;
void Zero(c32* dst, int n) noexcept;
void Zero(c64* dst, int n) noexcept;

void Set(float value, float* dst, int n) noexcept;
void Set(double value, double* dst, int n) noexcept;
void Set(c32 value, c32* dst, int n) noexcept;
void Set(c64 value, c64* dst, int n) noexcept;

// Non-overlapping ranges (identical pointers are fine).
void Copy(const float* src, float* dst, int n) noexcept;
void Copy(const double* src, double* dst, int n) noexcept;
void Copy(const c32* src, c32* dst, int n) noexcept;
void Copy(const c64* src, c64* dst, int n) noexcept;

// Ranges may overlap.
void Move(const float* src, float* dst, int n) noexcept;
void Move(const double* src, double* dst, int n) noexcept;
void Move(const c32* src, c32* dst, int n) noexcept;
void Move(const c64* src, c64* dst, int n) noexcept;

// ---- conversions -----------------------------------------------------------
void Convert(const float* src, double* dst, int n) noexcept;
void Convert(const double* src, float* dst, int n) noexcept;
void Convert(const c32* src, c64* dst, int n) noexcept;
void Convert(const c64* src, c32* dst, int n) noexcept;
// dst = src * 2^-scale.
void Convert(const short* src, float* dst, int n, int scale) noexcept;
// dst = src * 2^-scale rounded to nearest (ties to even), saturated to
// -32768..32767; NaN gives 0.
void Convert(const float* src, short* dst, int n, int scale) noexcept;
// Interleaved I/Q to 32-bit sample words, I in the low and Q in the high half:
// each part converted as above (times 2^-scale, nearest, saturated, NaN 0),
// then its offset added with saturation; the word is ANDed with `mask`.
void PackIQ16(const c32* src, short offsetI, short offsetQ, std::uint32_t mask, std::uint32_t* dst, int n,
              int scale) noexcept;

// ---- bitwise ----------------------------------------------------------------
void AndC(const std::uint32_t* src, std::uint32_t value, std::uint32_t* dst, int n) noexcept;

// ---- arithmetic ------------------------------------------------------------
// Two-operand forms compute a op b; C forms src op c; CRev forms c op src.
void Add(const float* a, const float* b, float* dst, int n) noexcept;
void Add(const double* a, const double* b, double* dst, int n) noexcept;
void Add(const c32* a, const c32* b, c32* dst, int n) noexcept;
void Add(const c64* a, const c64* b, c64* dst, int n) noexcept;
void AddC(const float* src, float c, float* dst, int n) noexcept;
void AddC(const double* src, double c, double* dst, int n) noexcept;
void AddC(const c32* src, c32 c, c32* dst, int n) noexcept;
void AddC(const c64* src, c64 c, c64* dst, int n) noexcept;

void Sub(const float* a, const float* b, float* dst, int n) noexcept;
void Sub(const double* a, const double* b, double* dst, int n) noexcept;
void Sub(const c32* a, const c32* b, c32* dst, int n) noexcept;
void Sub(const c64* a, const c64* b, c64* dst, int n) noexcept;
void SubC(const float* src, float c, float* dst, int n) noexcept;
void SubC(const double* src, double c, double* dst, int n) noexcept;
void SubC(const c32* src, c32 c, c32* dst, int n) noexcept;
void SubC(const c64* src, c64 c, c64* dst, int n) noexcept;
void SubCRev(float c, const float* src, float* dst, int n) noexcept;
void SubCRev(double c, const double* src, double* dst, int n) noexcept;
void SubCRev(c32 c, const c32* src, c32* dst, int n) noexcept;
void SubCRev(c64 c, const c64* src, c64* dst, int n) noexcept;

void Mul(const float* a, const float* b, float* dst, int n) noexcept;
void Mul(const double* a, const double* b, double* dst, int n) noexcept;
void Mul(const c32* a, const c32* b, c32* dst, int n) noexcept;
void Mul(const c64* a, const c64* b, c64* dst, int n) noexcept;
void MulC(const float* src, float c, float* dst, int n) noexcept;
void MulC(const double* src, double c, double* dst, int n) noexcept;
void MulC(const c32* src, c32 c, c32* dst, int n) noexcept;
void MulC(const c64* src, c64 c, c64* dst, int n) noexcept;

void Div(const float* a, const float* b, float* dst, int n) noexcept;
void Div(const double* a, const double* b, double* dst, int n) noexcept;
void Div(const c32* a, const c32* b, c32* dst, int n) noexcept;
void Div(const c64* a, const c64* b, c64* dst, int n) noexcept;
void DivC(const float* src, float c, float* dst, int n) noexcept;
void DivC(const double* src, double c, double* dst, int n) noexcept;
void DivC(const c32* src, c32 c, c32* dst, int n) noexcept;
void DivC(const c64* src, c64 c, c64* dst, int n) noexcept;
void DivCRev(float c, const float* src, float* dst, int n) noexcept;
void DivCRev(double c, const double* src, double* dst, int n) noexcept;

// ---- rearrangement and complex parts ----------------------------------------
// Reversed order; in place when src == dst.
void Flip(const float* src, float* dst, int n) noexcept;
void Flip(const double* src, double* dst, int n) noexcept;
void Flip(const c32* src, c32* dst, int n) noexcept;
void Flip(const c64* src, c64* dst, int n) noexcept;

void Real(const c32* src, float* dst, int n) noexcept;
void Real(const c64* src, double* dst, int n) noexcept;
void Imag(const c32* src, float* dst, int n) noexcept;
void Imag(const c64* src, double* dst, int n) noexcept;
// A null im gives zero imaginary parts.
void RealToCplx(const float* re, const float* im, c32* dst, int n) noexcept;
void RealToCplx(const double* re, const double* im, c64* dst, int n) noexcept;

void Conj(const c32* src, c32* dst, int n) noexcept;
void Conj(const c64* src, c64* dst, int n) noexcept;

// ---- element-wise functions --------------------------------------------------
// Single-precision transcendentals are evaluated in double and rounded once.
void Sin(const float* src, float* dst, int n) noexcept;
void Sin(const double* src, double* dst, int n) noexcept;
void Cos(const float* src, float* dst, int n) noexcept;
void Cos(const double* src, double* dst, int n) noexcept;
void SinCos(const float* src, float* sinDst, float* cosDst, int n) noexcept;
void SinCos(const double* src, double* sinDst, double* cosDst, int n) noexcept;
void Sqr(const float* src, float* dst, int n) noexcept;
void Sqr(const double* src, double* dst, int n) noexcept;
void Sqrt(const float* src, float* dst, int n) noexcept;
void Sqrt(const double* src, double* dst, int n) noexcept;
void Ln(const float* src, float* dst, int n) noexcept;
void Ln(const double* src, double* dst, int n) noexcept;
void Log10(const float* src, float* dst, int n) noexcept;
void Log10(const double* src, double* dst, int n) noexcept;
void Exp(const float* src, float* dst, int n) noexcept;
void Exp(const double* src, double* dst, int n) noexcept;
void Abs(const float* src, float* dst, int n) noexcept;
void Abs(const double* src, double* dst, int n) noexcept;
// sqrt(re^2 + im^2) in the element's precision.
void Abs(const c32* src, float* dst, int n) noexcept;
void Abs(const c64* src, double* dst, int n) noexcept;
// re^2 + im^2.
void PowerSpectrum(const c32* src, float* dst, int n) noexcept;
void PowerSpectrum(const c64* src, double* dst, int n) noexcept;
// atan2(im, re).
void Phase(const c32* src, float* dst, int n) noexcept;
void Phase(const c64* src, double* dst, int n) noexcept;
// sin(pi x) / (pi x), 1 at x = 0; for float the product pi x is formed in
// single precision before the quotient is taken in double.
void Sinc(const float* src, float* dst, int n) noexcept;
void Sinc(const double* src, double* dst, int n) noexcept;
// Symmetric Hann window 0.5 (1 - cos(2 pi k / (n - 1))) applied in place;
// needs n >= 3.
void WinHann_I(float* buf, int n) noexcept;
void WinHann_I(double* buf, int n) noexcept;

// ---- reductions --------------------------------------------------------------
// Single-precision sums accumulate in double.
float Sum(const float* src, int n) noexcept;
double Sum(const double* src, int n) noexcept;
c32 Sum(const c32* src, int n) noexcept;
c64 Sum(const c64* src, int n) noexcept;

// Sample standard deviation (divisor n - 1); 0 for n == 1.
float StdDev(const float* src, int n) noexcept;
double StdDev(const double* src, int n) noexcept;

// Extremes ignore NaN elements; the first of equal extremes wins. Empty or
// all-NaN input gives 0 and index -1.
float Min(const float* src, int n) noexcept;
double Min(const double* src, int n) noexcept;
float Max(const float* src, int n) noexcept;
double Max(const double* src, int n) noexcept;
float MaxAbs(const float* src, int n) noexcept;
double MaxAbs(const double* src, int n) noexcept;
int MinIndex(const float* src, int n) noexcept;
int MinIndex(const double* src, int n) noexcept;
int MaxIndex(const float* src, int n) noexcept;
int MaxIndex(const double* src, int n) noexcept;

// Sum of a[k] * b[k] (no conjugation); single precision accumulates in double.
float DotProd(const float* a, const float* b, int n) noexcept;
double DotProd(const double* a, const double* b, int n) noexcept;
c32 DotProd(const c32* a, const c32* b, int n) noexcept;
c64 DotProd(const c64* a, const c64* b, int n) noexcept;

}  // namespace pxk
