#pragma once
// Multitone: N equally spaced unit tones centred on the carrier with fixed,
// random or parabolic start phases and an optional notch around the carrier,
// on a pattern where every tone completes whole cycles, peak-normalised, the
// level lowered by the pattern's average power.

#include <vector>

#include "generators/mode_common.h"

// Page values after a preset; preset keys "Phase", "Ntones", "Fspacing",
// "RandomPhaseSeed", "NotchWidth" (group "Mtone").
struct MultitoneSettings {
  MultiTonePhase phase = MultiTonePhaseParabolic;
  int seed = 23;             // 1..1e9, used by the random law
  int toneCount = 3;         // 2..4001
  double spacing = 1e6;      // Hz, 0.001..2e7, (count - 1) x spacing <= 40 MHz
  double notchWidth = 0.0;   // Hz, 0..4e7
};

constexpr int kMultitoneMinTones = 2;
constexpr int kMultitoneMaxTones = 4001;
constexpr double kMultitoneMinSpacing = 0.001;
constexpr double kMultitoneMaxSpacing = 20e6;
constexpr double kMultitoneMaxSpan = 40e6;
constexpr int kMultitoneMaxSeed = 1000000000;

SetOutcome SetMultitonePhase(MultitoneSettings& s, int phase);
SetOutcome SetMultitoneSeed(MultitoneSettings& s, int seed);
// 2..4001, then lowered to trunc(40 MHz / spacing) when the span is exceeded.
SetOutcome SetMultitoneToneCount(MultitoneSettings& s, int count);
// 0.001 Hz..20 MHz, then lowered to 40 MHz / (count - 1) when the span is
// exceeded.
SetOutcome SetMultitoneSpacing(MultitoneSettings& s, double spacing);
SetOutcome SetMultitoneNotchWidth(MultitoneSettings& s, double width);
// Values read from a preset file, brought within the limits the way the page
// loads them (the spacing yields to the count); non-finite values keep the
// record's own. Also what the builder applies to whatever it is given.
MultitoneSettings SanitizeMultitone(const MultitoneSettings& loaded, const MultitoneSettings& current);

struct MultitoneTone {
  int index = 0;           // m: -j..j (odd count) or -N/2..N/2-1 (even count)
  double frequency = 0.0;  // cycles per sample, signed
  float phase = 0.0f;      // start phase, radians in [0, 2 pi)
  bool notched = false;    // strictly inside half the notch width
  int bin = 0;             // its bin in one period, 0..period-1
};

// The tone grid: oversampling b (a quarter-integer; whole as long as the
// device accepts the resulting rate), rate 2 b spacing (odd count) or b
// spacing (even count), pattern length 1024 b (fewer whole periods when that
// exceeds kMultitonePatternCap), and one period of `period` samples.
struct MultitonePlan {
  int toneCount = 0;
  double spacing = 0.0;
  double oversampling = 0.0;  // b
  int denominator = 1;        // b is a whole number of 1/denominator
  double sampleRate = 0.0;
  int length = 0;
  int period = 0;
  std::vector<MultitoneTone> tones;  // in order of index, lowest first
  int audibleTones = 0;              // tones outside the notch
};
constexpr int kMultitonePatternCap = 1 << 24;

MultitonePlan PlanMultitone(const MultitoneSettings& s);

// Continuous; level offset = -average power (dB), so the level is the average
// power. A notch that leaves no tone logs "Multitone notch removes every
// tone" and gives an invalid result.
FinishedWaveform BuildMultitone(const MultitoneSettings& s, const BuildControl& control = {});
