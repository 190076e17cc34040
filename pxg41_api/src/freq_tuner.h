#pragma once
// Digital frequency shift of the interpolated stream: a complex tone of
// continuous phase multiplied into each block.

#include <memory>

#include "pxk/memory.h"
#include "pxk/types.h"

class IQFreqTuner_32fc {
 public:
  // freq in cycles per output sample (-1..1; negative values have 1 added).
  IQFreqTuner_32fc(double freq, int segmentLength, bool generate);

  void SetFreq(double freq);
  double Freq() const { return freq; }
  void SetPhaseOffset(int n);
  void SetMagnitude(double m);
  double Phase() const { return phase; }

  // out = in x tone, n at most the segment length; a frequency of exactly 0
  // or 1 copies. in and out may be the same buffer.
  void Tune(const c32* in, c32* out, int n);
  void Tune_I(c32* buf, int n) { Tune(buf, buf, n); }

  // The next n tone samples (double precision, then single) into the
  // segment; the stored phase advances by 2 pi freq n. The first call makes
  // the whole segment (a tuner that only tunes never holds it).
  void GenNextToneSegment(int n);
  const c32* Segment() const { return tone32.get(); }

 private:
  // Tone samples start .. start + len - 1 (from the stored phase) into the
  // segment at `at`; with in, also out = in x tone. doubleForm: the phasors
  // step in double precision on every SIMD path (whole segments).
  void Stretch(int start, int len, int at, const c32* in, c32* out, bool doubleForm);
  void AdvancePhase(int n);
  // The exact phasors of samples start .. start + 7 from the stored phase.
  void StartPhasors(int start, double* z) const;
  void Allocate(int n);

  struct AlignedDeleter {
    void operator()(c32* p) const { pxk::AlignedFree(p); }
  };

  bool generate;
  double freq = 0.0;
  double phase = 0.0;
  int segmentLength;
  double magnitude = 1.0;
  // Segments of a few MB and more are large blocks: they come resident.
  std::unique_ptr<c32[], AlignedDeleter> tone32;
  int allocated = 0;
};
