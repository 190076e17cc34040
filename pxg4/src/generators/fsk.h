#pragma once
// Continuous-phase 2/4/8/16FSK: the pattern builder, and the repetition of a
// finished pattern without phase steps for continuous output.

#include "dsp/dsp_vec.h"
#include "generators/digital_mod.h"
#include "generators/impairments.h"

// Bits per symbol of an FSK type (1..4), 0 for any other type.
int FskBitsPerSymbol(DigitalMod mod);

// Level L(s) of symbol value s for M = 2^b levels: the most significant bit
// gives the sign (1 positive), the other b - 1 bits read as a Gray code give
// the magnitude (M - 1) - 2 g. For b = 1 any value but 1 gives -1; values
// outside 0 .. M - 1 give 0 otherwise.
float FskLevel(int symbol, int bitsPerSymbol);

// Largest deviation a pattern at sample rate fs is built with: the
// instantaneous frequency reaches the deviation, which must stay below fs / 2
// or the tone folds over.
double MaxFskDeviation(double fs);

// The FSK pattern of the settings (types 17..20): impulses of deviation x
// L(s) / (M - 1) / fs at every symbol, shaped by the page's filter (taps
// scaled to sum to os), turned into phase and accumulated. The phase is
// accumulated in double and each sample is formed from the running phase, so
// every sample has unit magnitude however long the pattern is. Idle samples
// follow the burst. A deviation at or above MaxFskDeviation(fs) is clamped
// to it and recorded in the error log.
ModPattern BuildFskPattern(const DigitalModSettings& s, const BuildControl& control = {});

// dst = src x (cos angle + j sin angle), the phasor computed in double and
// rounded to c32. dst may be src.
void impairRotate_32fc(const c32* src, c32* dst, double angle, int n);

// Single (triggered) mode plays the pattern as it is, after the usual
// once-per-waveform impairments, like any other pattern.
//
// Continuous FSK output: a finished (clean) pattern repeated with each
// repetition turned to start where the one before ended.
//
// Init grows the pattern to at least one block by joining copies without a
// phase step, and prepares the once-per-waveform impairments so that they
// act on the stream as it is sent: the channel filter sees the previous
// repetition, turned back by one repetition's phase advance, before each
// one's start (so the seams stay continuous through the filter), and the
// I/Q imbalance is applied to each repetition after its rotation. The
// rotation itself is always taken from the clean pattern.
//
// Read and Advance allocate nothing: the loop reads each repetition in
// blocks into its own send buffer.
class FskRepeater {
 public:
  // pattern: the clean pattern (its n samples are taken over); blockSize: the
  // loop's block (fs / 100). False for an empty pattern or blockSize < 1,
  // or when the grown pattern would exceed kMaxPatternSamples.
  bool Init(DSP::Vec32fc pattern, int blockSize, const ImpairmentSettings& imp);

  int Length() const { return out_.Size(); }
  // Samples [pos, pos + count) of the current repetition, impaired.
  void Read(int pos, int count, c32* dst) const;
  // To the next repetition.
  void Advance();
  // Rotation of the current repetition, radians.
  double Angle() const { return theta_; }
  // The grown clean pattern's last sample (where its phase ends).
  c32 LastClean() const { return lastClean_; }

 private:
  DSP::Vec32fc out_;  // the grown pattern, channel-filtered when that is on
  c32 lastClean_{1.0f, 0.0f};
  double theta_ = 0.0;
  c32 rot_{1.0f, 0.0f};
  bool imbalance_ = false;
  double amplDb_ = 0.0;
  double phaseDeg_ = 0.0;
};

// The doubling growth on its own: copies of the first L0 samples, each
// turned by the angle of the sample before it, until the pattern holds at
// least minLength samples.
void GrowContinuous(DSP::Vec32fc& pattern, int minLength);
