#pragma once
// The application's one door to the vector kernels: free functions over
// caller-owned arrays. Argument order throughout: source(s), then a constant
// where there is one, then the destination, then the element count n
// (complex elements for c32/c64). Overloads taking the constant first compute
// constant-op-element. The destination may be the source (in-place use);
// only Move serves overlapping, shifted ranges. Nothing is reported: where
// the arguments are refused (null pointer, n < 1, tone arguments out of
// range) the destination is left as it was.

#include <cstdint>

#include "pxk/types.h"

namespace DSP {

// ---- memory and integer helpers ----------------------------------------------
// 64-byte-aligned, uninitialised block; null for 0 bytes.
void* AlignedMalloc(unsigned long bytes);
// Null is ignored.
void AlignedFree(void* p);

// True when (n - 1) & n is 0, so also for 0.
bool IsPowerOfTwo(int n);
// Asserts "false" unless IsPowerOfTwo(n); then log2 n (0 for n <= 1).
int IntLog2(int n);
// floor(log2 n) without a test; 0 for n <= 1.
int Log2(int n);

// ---- fill, copy, conversions ---------------------------------------------------
void Zero(float* dst, int n);
void Zero(c32* dst, int n);
void Zero(double* dst, int n);
void Zero(c64* dst, int n);

void Set(float* dst, float value, int n);
void Set(c32* dst, c32 value, int n);
void Set(double* dst, double value, int n);
void Set(c64* dst, c64 value, int n);

void Copy(const float* src, float* dst, int n);
void Copy(const c32* src, c32* dst, int n);
void Copy(const double* src, double* dst, int n);
void Copy(const c64* src, c64* dst, int n);

void Move(const float* src, float* dst, int n);
void Move(const c32* src, c32* dst, int n);
void Move(const double* src, double* dst, int n);
void Move(const c64* src, c64* dst, int n);

void Convert(const float* src, double* dst, int n);
void Convert(const double* src, float* dst, int n);
void Convert(const c32* src, c64* dst, int n);
void Convert(const c64* src, c32* dst, int n);
// dst = src * 2^-scale.
void Convert(const short* src, float* dst, int n, int scale);
// dst = src * 2^-scale rounded to nearest, saturated to -32768..32767; NaN
// gives 0.
void Convert(const float* src, short* dst, int n, int scale);

void AndC(const uint32_t* src, uint32_t value, uint32_t* dst, int n);

// ---- arithmetic -----------------------------------------------------------------
void Add(const float* a, const float* b, float* dst, int n);
void Add(const c32* a, const c32* b, c32* dst, int n);
void Add(const double* a, const double* b, double* dst, int n);
void Add(const c64* a, const c64* b, c64* dst, int n);
void AddC(const float* src, float c, float* dst, int n);
void AddC(const c32* src, c32 c, c32* dst, int n);
void AddC(const double* src, double c, double* dst, int n);
void AddC(const c64* src, c64 c, c64* dst, int n);

// a - b.
void Sub(const float* a, const float* b, float* dst, int n);
void Sub(const c32* a, const c32* b, c32* dst, int n);
void Sub(const double* a, const double* b, double* dst, int n);
void Sub(const c64* a, const c64* b, c64* dst, int n);
// src - c.
void SubC(const float* src, float c, float* dst, int n);
void SubC(const c32* src, c32 c, c32* dst, int n);
void SubC(const double* src, double c, double* dst, int n);
void SubC(const c64* src, c64 c, c64* dst, int n);
// c - src.
void SubC(float c, const float* src, float* dst, int n);
void SubC(c32 c, const c32* src, c32* dst, int n);
void SubC(double c, const double* src, double* dst, int n);
void SubC(c64 c, const c64* src, c64* dst, int n);

// Complex product for the complex types.
void Mul(const float* a, const float* b, float* dst, int n);
void Mul(const c32* a, const c32* b, c32* dst, int n);
void Mul(const double* a, const double* b, double* dst, int n);
void Mul(const c64* a, const c64* b, c64* dst, int n);
void MulC(const float* src, float c, float* dst, int n);
void MulC(const c32* src, c32 c, c32* dst, int n);
void MulC(const double* src, double c, double* dst, int n);
void MulC(const c64* src, c64 c, c64* dst, int n);

// a / b.
void Div(const float* a, const float* b, float* dst, int n);
void Div(const c32* a, const c32* b, c32* dst, int n);
void Div(const double* a, const double* b, double* dst, int n);
void Div(const c64* a, const c64* b, c64* dst, int n);
// src / c.
void DivC(const float* src, float c, float* dst, int n);
void DivC(const double* src, double c, double* dst, int n);
void DivC(const c64* src, c64 c, c64* dst, int n);
// c / src (the double form as c * (1 / src)).
void DivC(float c, const float* src, float* dst, int n);
void DivC(double c, const double* src, double* dst, int n);

// ---- rearrangement, complex parts -------------------------------------------------
void Flip(const float* src, float* dst, int n);
void Flip(const c32* src, c32* dst, int n);
void Flip(const double* src, double* dst, int n);
void Flip(const c64* src, c64* dst, int n);

void Real(const c32* src, float* dst, int n);
void Real(const c64* src, double* dst, int n);
void Imag(const c32* src, float* dst, int n);
void Imag(const c64* src, double* dst, int n);
// A null im gives zero imaginary parts.
void RealToCplx(const float* re, const float* im, c32* dst, int n);
void RealToCplx(const double* re, const double* im, c64* dst, int n);

void Conj(const c32* src, c32* dst, int n);
void Conj(const c64* src, c64* dst, int n);

// ---- element-wise functions ----------------------------------------------------------
void Sin(const float* src, float* dst, int n);
void Sin(const double* src, double* dst, int n);
void Cos(const float* src, float* dst, int n);
void Cos(const double* src, double* dst, int n);
void SinCos(const float* src, float* sinDst, float* cosDst, int n);
void Sqr(const float* src, float* dst, int n);
void Sqr(const double* src, double* dst, int n);
void Sqrt(const float* src, float* dst, int n);
void Sqrt(const double* src, double* dst, int n);
// Natural logarithm.
void Log(const float* src, float* dst, int n);
void Log(const double* src, double* dst, int n);
void Log10(const float* src, float* dst, int n);
void Log10(const double* src, double* dst, int n);
void Exp(const float* src, float* dst, int n);
void Exp(const double* src, double* dst, int n);
void Abs(const float* src, float* dst, int n);
void Abs(const double* src, double* dst, int n);
// sqrt(re^2 + im^2), squares and sum in the element's precision.
void Abs(const c32* src, float* dst, int n);
void Abs(const c64* src, double* dst, int n);
// re^2 + im^2.
void PowerSpectrum(const c32* src, float* dst, int n);
void PowerSpectrum(const c64* src, double* dst, int n);
// atan2(im, re).
void Phase(const c32* src, float* dst, int n);
void Phase(const c64* src, double* dst, int n);
// 1 at x = 0, else sin(pi x) / (pi x) in double (for float input pi x is
// formed in single precision first).
void Sinc(const float* src, float* dst, int n);
void Sinc(const double* src, double* dst, int n);
// Hann window applied in place (n >= 3, else unchanged).
void WinHann_I(float* buf, int n);

// ---- reductions -------------------------------------------------------------------------
// 0 for n < 1.
float Sum(const float* src, int n);
c32 Sum(const c32* src, int n);
double Sum(const double* src, int n);
c64 Sum(const c64* src, int n);
// Sum / n in the element's precision: NaN for n == 0.
float Mean(const float* src, int n);
c32 Mean(const c32* src, int n);
double Mean(const double* src, int n);
c64 Mean(const c64* src, int n);
// Sample standard deviation; 0 for n < 2.
float StdDev(const float* src, int n);
// For n < 1 the extremes are 0 and the indices -1.
float Min(const float* src, int n);
double Min(const double* src, int n);
float Max(const float* src, int n);
double Max(const double* src, int n);
float MaxAbs(const float* src, int n);
int MinIndex(const float* src, int n);
int MinIndex(const double* src, int n);
int MaxIndex(const float* src, int n);
int MaxIndex(const double* src, int n);
// sqrt(sum of squares / n); 0 for n < 1.
float RMS(const float* src, int n);
double RMS(const double* src, int n);

// ---- tones ---------------------------------------------------------------------------------
// n samples magnitude * cos(2 pi frequency k + *phase) (complex: times
// exp(j (...))), frequency in cycles per sample (0 <= f < 0.5 real,
// 0 <= f < 1 complex), *phase in [0, 2 pi); *phase is advanced to the phase
// of the sample that would follow. Out-of-range arguments change nothing.
void ToneDirectAcc_32f(float* dst, int n, float magnitude, float frequency, float* phase);
void ToneDirectAcc_32fc(c32* dst, int n, float magnitude, float frequency, float* phase);
void ToneDirectAcc_64f(double* dst, int n, double magnitude, double frequency, double* phase);
void ToneDirectAcc_64fc(c64* dst, int n, double magnitude, double frequency, double* phase);

}  // namespace DSP
