#pragma once
// Windowed-sinc low-pass FIR design and tap normalisation.

#include "pxk/types.h"

namespace pxk {

// The values are those of the DSP layer's window type.
enum class Window : int { Bartlett = 0, Blackman = 1, Hamming = 2, Hann = 3, Rectangular = 4 };

// n taps of h[k] = 2 fc sinc(2 fc (k - (n - 1) / 2)) w[k], fc the cutoff as a
// fraction of the sample rate, w the symmetric window of n points (a single
// point is 1). With normalise the taps are scaled to unit DC gain (sum 1)
// whenever their sum is not zero. False, leaving taps untouched, for a null
// array, n < 1, a cutoff outside (0, 0.5) (NaN included) or an unknown window.
bool LowpassTaps(double* taps, int n, double cutoff, Window w, bool normalise);
// Designed in double, then rounded to float.
bool LowpassTaps(float* taps, int n, double cutoff, Window w, bool normalise);

// The window's value at point k of n (0 <= k < n), in double.
double WindowValue(Window w, int k, int n);

// Scales complex taps to unit energy (sum of |h|^2 = 1). Taps with zero or
// non-finite energy have no such form and are left as they are, rather than
// spreading NaN through a filter.
void NormalizeEnergy(c32* taps, int n);
void NormalizeEnergy(c64* taps, int n);

}  // namespace pxk
