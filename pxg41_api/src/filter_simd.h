#pragma once
// Multiply-add kernels of the filter thread, in a plain form and in FMA forms
// for AVX2 and AVX-512, chosen by pxk::ActiveSimdPath() at each call. The FMA
// forms round each product-sum once, so they agree with the plain form to
// within the rounding of the sums, not bit for bit.

namespace filter_simd {

// Phases of a polyphase interpolator that read the same window of inputs:
// `phases` sub-filters, each `count` taps long (reversed, consecutive in
// `taps`, one sub-filter after the other), applied to the inputs starting
// `offset` samples into the window.
struct PhaseGroup {
  int first = 0;   // the group's first phase
  int phases = 0;  // 1 to 4
  int offset = 0;
  int count = 0;
  const float* taps = nullptr;
};

// Inputs the vector forms may compute (and read) beyond `count`: the input
// staging buffers carry this many readable samples after their end, and the
// phase tiles this many columns.
constexpr int kPadSamples = 64;

// Whether the current path runs the vector forms (false: plain loops).
bool VectorPath();

// y_p[t] = sum_i taps_p[i] x[t + offset + i] for t < count, written phase by
// phase into tile (phase p at tile + 2 p stride floats); x interleaved complex.
void PolyphaseTile(const float* x, const PhaseGroup* groups, int groupCount, int count, float* tile, int stride);

// out[t L + p] = tile phase p, column t, for t < count.
void InterleavePhases(const float* tile, int stride, int L, int count, float* out);

// Image-reject pair over interleaved complex x, whose window for output t is
// inputs t .. t + P - 1, P = ImageRejectPaddedTaps(taps): per tap k of the
// window (reversed, the first P - taps zero), 16 floats each, cu[k] = eight
// lanes of [ar -ai] and cw[k] of [bi br]; I = ar xr - ai xi,
// Q = bi xr + br xi. count outputs.
int ImageRejectPaddedTaps(int taps);
void ImageRejectRun(const float* x, const float* cu, const float* cw, int taps, int count, float* out);

// len tone samples from kToneLanes starting phasors z (interleaved complex
// double, the exact first samples), each stepped by (wr, wi): their single
// precision values into tone32 and, with in given, out = in x tone.
constexpr int kToneLanes = 8;
void ToneRun(const double* z, double wr, double wi, int len, float* tone32, const float* in, float* out);
// out = in x tone over `runs` consecutive stretches of len samples each (len
// a multiple of kToneLanes), stretch r from the phasors z + 2 kToneLanes r:
// the values ToneRun gives stretch by stretch, with several stretches in
// flight so the phasor steps do not wait on each other. The tone is not kept.
void ToneRuns(const double* z, int runs, double wr, double wi, int len, const float* in, float* out);

// dst = src for n complex samples, writing dst past the caches where the
// vector forms run (its lines are not read first); src and dst must not
// overlap. For output that is read back only much later.
void StreamCopy(const float* src, float* dst, long n);

}  // namespace filter_simd
