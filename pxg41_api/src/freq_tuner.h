#pragma once
// Digital frequency shift of the interpolated stream: a complex tone of
// continuous phase multiplied into each block.

#include <vector>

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
  // segments; the stored phase advances by 2 pi freq n.
  void GenNextToneSegment(int n);
  const c32* Segment() const { return tone32.data(); }

 private:
  // Tone samples start .. start + len - 1 (from the stored phase) into the
  // segments at `at`; with in, also out = in x tone.
  void Stretch(int start, int len, int at, const c32* in, c32* out, bool keepDouble);
  void AdvancePhase(int n);

  bool generate;
  double freq = 0.0;
  double phase = 0.0;
  int segmentLength;
  double magnitude = 1.0;
  std::vector<c64> tone64;
  std::vector<c32> tone32;
};
