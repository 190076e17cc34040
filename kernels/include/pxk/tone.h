#pragma once
// Phase-continuous tone generation.
//
// Writes n samples magnitude * cos(2 pi f k + phase) (complex forms:
// magnitude * exp(j (2 pi f k + phase))), k = 0..n-1, with f in cycles per
// sample, and advances *phase to the phase of the sample that would follow,
// reduced to [0, 2 pi), so consecutive calls continue one tone without a jump.
//
// Arguments are refused, leaving dst and *phase untouched and returning false,
// when dst or phase is null, n < 1, magnitude is not finite, f is outside
// [0, 0.5) (real) or [0, 1) (complex), or *phase is outside [0, 2 pi).
// Every form computes its phase and samples in double precision.

#include "pxk/types.h"

namespace pxk {

bool Tone(float* dst, int n, float magnitude, float f, float* phase) noexcept;
bool Tone(double* dst, int n, double magnitude, double f, double* phase) noexcept;
bool Tone(c32* dst, int n, float magnitude, float f, float* phase) noexcept;
bool Tone(c64* dst, int n, double magnitude, double f, double* phase) noexcept;

}  // namespace pxk
