#pragma once
// Interpolation plan and host-side filters of the device library: the
// resample plan for a sample rate, the polyphase interpolation cascade that
// brings submitted samples to the output rate, and the small FIR and design
// helpers of the signal path.

#include <memory>
#include <vector>

#include "filter_simd.h"
#include "pxk/design.h"
#include "pxk/fir.h"
#include "pxk/memory.h"
#include "pxk/types.h"

// Interpolation plan: up to three integer factors (run L3 first, then L2,
// then L1) bringing the input rate to an output rate of 22 to 55 MHz, with
// the DAC at two or three times that rate.
struct ResampleState {
  double inputRate = 0.0;
  double outputRate = 0.0;
  int passes = 0;
  int L1 = 1, L2 = 1, L3 = 1;
  int t1 = 33, t2 = 33, t3 = 33;
  bool dac3x = false;
  int delay = 0;  // output samples

  void SetFactors(int l1, int l2, int l3);
  int ResampleRatio() const { return L1 * L2 * L3; }
  int OutputSizeFromInputSize(int n) const { return n * ResampleRatio(); }
  double DeviceDACRate() const { return outputRate * (dac3x ? 3.0 : 2.0); }
};

// Taps of the low-pass that follows a zero-stuffing by `factor`: P + 1, P the
// smallest power of two (at least 2) not below 20 x factor.
int InterpolationTapCount(int factor);

// The plan of a sample rate; a rate below the lowest row (or not a number)
// is a programming error.
ResampleState GetResampleState(double rate, bool lowFreqMode);

// ---- FIR helpers ---------------------------------------------------------------------

// Complex single-rate FIR whose delay line (taps - 1 inputs) carries over
// between calls.
class FIR_32fc {
 public:
  void SetTaps(const c32* taps, int tapsLen, pxk::FirAlgorithm alg = pxk::FirAlgorithm::Auto);
  void Filter(const c32* in, c32* out, int n);
  void Flush();
  int TapCount() const { return static_cast<int>(taps_.size()); }
  const std::vector<c32>& Taps() const { return taps_; }

 private:
  std::vector<c32> taps_;
  pxk::FirComplex32 fir_;
};

// The same for real samples and taps.
class FIR_32f {
 public:
  void SetTaps(const float* taps, int tapsLen);
  void Filter(const float* in, float* out, int n);
  void Flush();

 private:
  std::vector<float> taps_;
  pxk::FirReal32 fir_;
};

// Windowed-sinc low-pass of n taps, cutoff as a fraction of the sample rate;
// false (taps untouched) for a null array, n < 1 or a cutoff outside (0, 0.5).
bool GetLowpassFIRTaps_64f(double* taps, int n, double cutoff, pxk::Window win, bool normalise);
bool GetLowpassFIRTaps_32f(float* taps, int n, double cutoff, pxk::Window win, bool normalise);
// Complex forms (imaginary parts zero); the cutoff must lie below 0.5.
void GetLowpassFIRTaps_32fc(c32* taps, int n, double cutoff, pxk::Window win, bool normalise);
void GetLowpassFIRTaps_64fc(c64* taps, int n, double cutoff, pxk::Window win, bool normalise);

// Scales the taps to unit energy; n <= 0 or taps without finite, non-zero
// energy are left as they are.
void NormalizeFilter_64fc(c64* taps, int n);

// Zero-stuffing by an integer factor with phase 0 into dstLen = srcLen x factor.
void Upsample_32fc(const c32* src, int srcLen, c32* dst, int dstLen, int factor, int phase);

// ---- polyphase interpolation ------------------------------------------------------------

// Zero-stuffing by L followed by a real-tap FIR, computed as L sub-filters
// on the input samples (the same sums without the products by zero). The
// history carries over between calls.
class PolyphaseInterpolator {
 public:
  PolyphaseInterpolator() = default;
  PolyphaseInterpolator(const PolyphaseInterpolator&) = delete;
  PolyphaseInterpolator& operator=(const PolyphaseInterpolator&) = delete;

  void SetTaps(const float* taps, int tapsLen, int factor);
  // n input samples into n x factor output samples; src and dst must not overlap.
  void Interpolate(const c32* src, c32* dst, int n);
  void Flush();
  int Factor() const { return factor_; }

 private:
  static constexpr int kChunk = 2048;
  // Inputs per phase tile: the tile of every phase stays in L1.
  static constexpr int kTile = 256;
  static constexpr int kTileStride = kTile + filter_simd::kPadSamples;
  int factor_ = 0;
  int width_ = 0;  // complex samples per sub-filter, a multiple of 4 (one 8-float vector)
  // Sub-filter p at [p * 2 width_]: taps reversed, each repeated for I and Q
  // (the SSE form).
  std::vector<float> coeffs_;
  // The other forms: each sub-filter reversed and cut to its span of taps
  // that are not zero, phases of one span grouped.
  std::vector<float> phaseTaps_;
  std::vector<filter_simd::PhaseGroup> groups_;
  std::vector<c32> tile_;  // factor_ rows of kTileStride
  // History (width_ - 1 samples) followed by up to kChunk new inputs and the
  // padding the vector forms may read.
  std::vector<c32> stage_;
};

// The image-reject filter pair in one pass: I of the output is the real part
// of filter A applied to the input, Q the imaginary part of filter B (what
// two complex FIRs give when only those halves are kept). History carries
// over between calls; in and out may be the same buffer.
class ImageRejectPair {
 public:
  void SetTaps(const c32* a, const c32* b, int tapsLen);
  void Apply(const c32* in, c32* out, int n);
  void Apply_I(c32* buf, int n) { Apply(buf, buf, n); }
  void Flush();

 private:
  static constexpr int kChunk = 4096;
  int taps_ = 0;
  // Per tap (reversed), four output lanes of [ar br] and of [-ai bi] (the
  // SSE form).
  std::vector<float> c1_, c2_;
  // Per tap (reversed, zero taps in front up to padded_), eight output lanes
  // of [ar -ai] and of [bi br].
  int padded_ = 0;
  std::vector<float> cu_, cw_;
  // History (padded_ - 1 samples), up to kChunk new inputs, the padding the
  // vector forms may read.
  std::vector<c32> stage_;
};

// The interpolation cascade of the filter thread.
class FilterMultiPass {
 public:
  static constexpr int kWorkBufferSize = 2097152;

  void SetResampleState(const ResampleState& state);
  const ResampleState& State() const { return state_; }
  // n input samples into n x ratio output samples; in is scaled in place by
  // scale x ratio (the zero-stuffing gain). in and out must not overlap.
  void Work(c32* in, c32* out, int n, double scale);
  // Scratch for one tile of the filter chain (kTileSize samples), allocated
  // with the plan.
  static constexpr int kTileSize = 32768;
  c32* Tile() { return tileBuffer.get(); }

 private:
  struct AlignedDeleter {
    void operator()(c32* p) const { pxk::AlignedFree(p); }
  };
  ResampleState state_;
  PolyphaseInterpolator stages_[3];
  // Intermediate stage output; never read before written, so not cleared.
  std::unique_ptr<c32[], AlignedDeleter> workBuffer;
  std::unique_ptr<c32[], AlignedDeleter> tileBuffer;
};
