#pragma once
// AWGN mode: one record of band-limited Gaussian noise, filtered circularly so
// that it repeats without a seam, peak-normalised, the level lowered by its
// average power. The same seed always gives the same record. (Independent of
// the noise impairment added on top of every mode.)

#include "dsp/dsp_vec.h"
#include "generators/mode_common.h"

// Page values after a preset; preset keys "Bandwidth", "Length", "Seed"
// (group "AWGN").
struct AWGNSettings {
  double bandwidth = 40e6;  // Hz, 50 kHz..40 MHz
  double length = 0.01;     // s, 100 us..200 ms
  int seed = 23;            // stored as its absolute value
};

constexpr double kAWGNMinBandwidth = 50e3;
constexpr double kAWGNMaxBandwidth = 40e6;
constexpr double kAWGNMinLength = 100e-6;
constexpr double kAWGNMaxLength = 0.2;
constexpr int kAWGNTaps = 65;
constexpr float kAWGNCutoff = 0.4f;
constexpr float kAWGNStdDev = 0.8408329f;

SetOutcome SetAWGNBandwidth(AWGNSettings& s, double bandwidth);
SetOutcome SetAWGNLength(AWGNSettings& s, double seconds);
// The absolute value; the most negative int, which has none, is kept as it is.
SetOutcome SetAWGNSeed(AWGNSettings& s, int seed);

// Rate 1.25 x bandwidth; length trunc(length x rate), at least the filter's 65.
double AWGNSampleRate(double bandwidth);
int AWGNRecordLength(double bandwidth, double seconds);

// The stages, for whoever needs to repeat them: raw noise (I and Q of n
// samples from one seeded generator, interleaved) and the 65 normalised
// Blackman low-pass taps at 0.4 of the rate.
DSP::Vec<c32> MakeAWGNRawNoise(int n, int seed);
DSP::Vec<c32> MakeAWGNTaps();

// Continuous; the level is the record's average power (level offset = -power).
FinishedWaveform BuildAWGN(const AWGNSettings& s, const BuildControl& control = {});
