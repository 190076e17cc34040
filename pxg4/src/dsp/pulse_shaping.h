#pragma once
// Pulse-shaping filter designs. Every design is computed in double; the
// float variants design into a temporary double array of the same length and
// round the taps. Taps are written to the caller's len elements, tap 0 first,
// and never beyond them.

// Pulse shape of the digital modulations (custom taps need no design).
enum FilterType : int {
  FilterTypeRectangular = 0,
  FilterTypeRaisedCosine = 1,
  FilterTypeRootRaisedCosine = 2,
  FilterTypeGaussian = 3,
  FilterTypeCustom = 4,
  FilterTypeHalfSine = 5
};

namespace DSP {

// Scale n taps in place to unit sum. Taps whose sum is zero or not finite
// cannot be brought to unit sum and are left as they are.
void NormalizeFilter_64f(double* taps, int n);
void NormalizeFilter_32f(float* taps, int n);

// Common to the designs below: an sps below 1 counts as 1, a roll-off that is
// not finite counts as 0, and len < 1 writes nothing.

// Raised cosine of odd len (an even len asserts "len & 0x1"), unit sum.
void GetRaisedCosineFilter_64f(double* taps, int len, double beta, int sps);
void GetRaisedCosineFilter_32f(float* taps, int len, double beta, int sps);

// Root raised cosine, unit sum. Tap k sits at time (k - (len - 1) / 2) / sps
// symbols, so an odd len is centred on its middle tap and an even len is the
// same pulse sampled half a sample off its peak.
void GetRRCFilter_64f(double* taps, int len, double beta, int sps);
void GetRRCFilter_32f(float* taps, int len, double beta, int sps);

// A Gaussian of bandwidth-time product bt convolved with a one-symbol box,
// unit sum. With len <= sps the taps are the box cut to len samples. A bt
// that is not a positive finite number gives the bare box.
void GetGaussianFilter_64f(double* taps, int len, double bt, int sps);
void GetGaussianFilter_32f(float* taps, int len, double bt, int sps);

// A one-symbol box smoothed by a Hamming-windowed low-pass of the cutoff
// (a fraction of the sample rate), unit sum. With len <= sps the taps are the
// box cut to len samples. A cutoff of 0.5 or more passes everything (the
// low-pass is a centred impulse) and so does one that is not a positive
// number: the result is then the bare box.
void GetRectangularFilter_64f(double* taps, int len, double cutoff, int sps);
void GetRectangularFilter_32f(float* taps, int len, double cutoff, int sps);

// sin(pi i / sps) for i below min(sps, len), 0 after; not normalised.
void GetHalfSineFilter_64f(double* taps, int len, int sps);
void GetHalfSineFilter_32f(float* taps, int len, int sps);

// A unit impulse at tap len / 2.
void GetPassThroughFilter_64f(double* taps, int len);
void GetPassThroughFilter_32f(float* taps, int len);

}  // namespace DSP
