#pragma once
// What the output carries on top of every mode: the impairment settings as one
// value record (the panel owns the live copy; a run works from a snapshot of
// it) and the processing that turns them into samples.
//
// The record is plain data so that the GUI thread can copy it into a run's
// snapshot; the processor holds the state that lives across runs on the output
// side (the noise buffer, its read position and the noise-computed flag).

#include <QVector>

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/dsp_vec.h"
#include "dsp/phase_noise_generator.h"
#include "pxk/types.h"

struct FlatnessEntry {
  double frequency = 0.0;   // Hz
  double correction = 0.0;  // dB
};

// 1 GHz / 0 dB and 2 GHz / 0 dB.
std::vector<FlatnessEntry> GetDefaultUserFlatness();

// Every impairment setting, at its factory value.
struct ImpairmentSettings {
  double levelOffset = 0.0;  // dB, [-100, 100]
  bool userFlatnessEnabled = false;
  std::vector<FlatnessEntry> userFlatness = GetDefaultUserFlatness();
  double timebaseOffsetPpm = 0.0;  // [-2, 2]
  double frequencyOffset = 0.0;    // Hz
  bool invertSpectrum = false;
  bool lowSpurMode = true;
  int iOffset = 0;                  // device units, [-1024, 1024]
  int qOffset = 0;                  // device units, [-1024, 1024]
  double phaseImbalanceDeg = 0.0;   // [-180, 180]
  double amplImbalanceDb = 0.0;     // [-50, 50]
  double sampleRateErrorPpm = 0.0;  // [-2000, 2000]
  bool awgnEnabled = false;
  double awgnSnrDb = 100.0;         // [0, 100]
  double awgnBandwidth = 10e6;      // Hz, [1e3, 40e6]
  bool channelFilterEnabled = false;
  std::vector<c32> channelFilter;   // complex taps; the factory value is the 15-tap identity
  bool phaseNoiseEnabled = false;
  QVector<PhaseNoiseImpairmentPoint> phaseNoiseCurve = GetDefaultPhaseNoiseCurve();

  ImpairmentSettings();
};

// The device wrapper's corrections, read from a settings record.
// I in the low 16 bits, Q in the high 16 bits, both signed.
std::uint32_t GetIQOffset(const ImpairmentSettings& s);
// 1 + sample-rate error (ppm) x 1e-6.
double GetSampleRateMultiplier(const ImpairmentSettings& s);
// 0 dB while user flatness is off, else the table's correction at f.
double GetUserFlatnessOffset(const ImpairmentSettings& s, double frequency);
// Linear interpolation in an ascending table, clamped to its end points; an
// empty table, a frequency that is not a number or an interpolation that is
// not finite (a NaN in the table) gives 0 dB.
double GetFlatnessCorrection(const std::vector<FlatnessEntry>& table, double frequency);

// The bandwidth (Hz) the noise is filtered to for a requested bandwidth at a
// sample rate: 2 x rate x cutoff, the cutoff being bandwidth / rate x 0.5 held
// to [0.01, 0.4] (as a float). 0 when either value is not finite or the rate
// is not positive.
double GetAWGNFilteredBandwidth(double bandwidth, double sampleRate);

// Once per finished pattern, in place: I/Q imbalance when either imbalance is
// non-zero, then the channel filter (cyclic, group delay removed) when on.
// A filter without taps, or with a tap that is not finite, is skipped; the
// identity (a single 1 at the centre tap) leaves the samples bit-identical.
void ApplyChannelFilter(const ImpairmentSettings& s, c32* samples, int n);

// The cyclic multiplier sequence (6,000,000 unit-magnitude samples) that makes
// the phase noise of the curve at the rate `outputRate`, the rate at which the
// device library applies the vector (synthesised at a sixth of it, then
// interpolated by 6). False, with `out` untouched, for an empty curve. A rate
// that is not finite or not positive counts as 0.
bool GeneratePhaseNoiseImpairment(const ImpairmentSettings& s, double outputRate, DSP::Vec<c32>& out);
constexpr int kPhaseNoiseVectorLength = 6000000;

// Output-side state that outlives a run: the noise buffer (2^24 samples), its
// read position and the flag that says it was computed for the current run.
// Used by the output thread only, except ClearAWGN/NoiseComputed, which the
// controller may call while no output thread runs.
class ImpairmentProcessor {
 public:
  static constexpr int kNoiseLength = 1 << 24;

  ImpairmentProcessor();
  ImpairmentProcessor(const ImpairmentProcessor&) = delete;
  ImpairmentProcessor& operator=(const ImpairmentProcessor&) = delete;

  // With AWGN on: refills the noise buffer for a signal of `referencePowerDb`
  // (AveragePowerDBM scale) at `sampleRate`, sets the noise-computed flag and
  // returns the bandwidth the noise was filtered to (Hz). With AWGN off it does
  // nothing and returns 0. A reference power, rate, SNR or bandwidth that
  // cannot make finite noise (NaN, +inf, a rate <= 0) computes nothing, clears
  // the flag and returns 0: the caller emits the bandwidth only when positive.
  // A silent signal (reference -inf) gets silent noise.
  double CalculateAWGN(const ImpairmentSettings& s, double referencePowerDb, double sampleRate);
  void ClearAWGN();
  bool NoiseComputed() const;

  // Once per submitted block: out = in (+ the next n noise samples while the
  // noise is computed), conjugated when the spectrum is inverted. The read
  // position runs on across blocks and wraps at kNoiseLength (a block longer
  // than the buffer wraps more than once). out may be in. Allocates nothing.
  void Impair(const ImpairmentSettings& s, const c32* in, c32* out, int n);

  // True when Impair would hand the samples on as they are (no noise added,
  // no inversion), so a caller may pass them on without the copy.
  bool LeavesUnchanged(const ImpairmentSettings& s) const;

  int NoisePosition() const { return noisePos_; }

 private:
  bool AddsNoise(const ImpairmentSettings& s) const;

  DSP::Vec<c32> noise_;  // allocated on the first refill
  int noisePos_ = 0;
  std::atomic<bool> noiseComputed_{false};
};
