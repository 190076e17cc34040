#pragma once
// Step sweep (a carrier stepped through equally spaced frequencies and
// levels, a dwell per point) and ramp sweep (a linear chirp across a span,
// once per period).

#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/dsp_vec.h"
#include "generators/mode_common.h"

// ---- step sweep -------------------------------------------------------------

// Page values after a preset; preset keys "TriggerMode", "SweepType",
// "StartFreq", "StopFreq", "Points" (written as a double, read as an int),
// "StartAmpl", "StopAmpl", "DwellTime" (group "StepSweep"). minFrequency and
// maxFrequency are the connected model's range, not preset values.
struct StepSweepSettings {
  TriggerType trigger = TriggerContinuous;
  StepSweepType sweepType = StepSweepFreq;
  double startFrequency = 1e9;  // Hz, within the range
  double stopFrequency = 2e9;   // Hz
  int points = 201;             // 2..10001
  double startLevel = -20.0;    // dBm, no limit of the page
  double stopLevel = -20.0;     // dBm
  double dwellTime = 1e-3;      // s, 1 us..10 s
  double minFrequency = 30e6;
  double maxFrequency = 6e9;
};

constexpr int kStepSweepMinPoints = 2;
constexpr int kStepSweepMaxPoints = 10001;
constexpr double kStepSweepMinDwell = 1e-6;
constexpr double kStepSweepMaxDwell = 10.0;
constexpr double kStepSweepSampleRate = 50e6;
// The constant carrier is submitted in chunks of at most this many samples.
constexpr int kStepSweepChunk = 500000;

SetOutcome SetStepSweepTrigger(StepSweepSettings& s, int trigger);
SetOutcome SetStepSweepType(StepSweepSettings& s, int type);
SetOutcome SetStepSweepStartFrequency(StepSweepSettings& s, double f);  // into the range
SetOutcome SetStepSweepStopFrequency(StepSweepSettings& s, double f);
SetOutcome SetStepSweepPoints(StepSweepSettings& s, int points);
SetOutcome SetStepSweepStartLevel(StepSweepSettings& s, double dBm);  // any finite value
SetOutcome SetStepSweepStopLevel(StepSweepSettings& s, double dBm);
SetOutcome SetStepSweepDwellTime(StepSweepSettings& s, double seconds);
// A connected model's range; start and stop are brought into it. Refused
// (nothing changes) for a range that is not finite or empty.
SetOutcome SetStepSweepFrequencyRange(StepSweepSettings& s, double lowest, double highest);

struct StepSweepPoint {
  double frequency = 0.0;       // Hz, for SetFrequency
  double level = 0.0;           // dBm, for SetLevel (with the same frequency)
  std::int64_t samples = 0;     // constant samples queued for the point
  std::int64_t firstSample = 0; // position of its first sample within the sweep
};

// The whole sweep of a run: the rate set once, then per point a frequency, a
// level and trunc(5e7 x dwell) samples. controllerLevel is the level of
// "Freq" sweeps. levelOffset, when given, is added to each point's level at
// its frequency (a correction the device wrapper does not apply itself).
// `valid` is false when a level or frequency is no number (a NaN controller
// level, start or stop level, or offset): the loop then sends nothing.
struct StepSweepPlan {
  double sampleRate = kStepSweepSampleRate;
  bool valid = false;
  bool triggered = false;
  std::int64_t samplesPerPoint = 0;
  std::vector<StepSweepPoint> points;
};
StepSweepPlan PlanStepSweep(const StepSweepSettings& s, double controllerLevel,
                            const std::function<double(double)>& levelOffset = {});
// Fills an existing plan (its vector keeps its capacity across runs).
void PlanStepSweep(const StepSweepSettings& s, double controllerLevel,
                   const std::function<double(double)>& levelOffset, StepSweepPlan& plan);
// kStepSweepChunk samples of (1, 0), filled once per run.
DSP::Vec<c32> MakeStepSweepCarrier();

// ---- ramp sweep -------------------------------------------------------------

// Page values after a preset; preset keys "TriggerMode", "Span", "SweepTime",
// "Period" (group "RampSweep"). Kept so that 1 us <= sweep time <= period <= 1 s.
struct RampSweepSettings {
  TriggerType trigger = TriggerContinuous;
  double span = 20e6;       // Hz, 1..4e7
  double sweepTime = 1e-3;  // s
  double period = 1e-3;     // s
};

constexpr double kRampMinTime = 1e-6;
constexpr double kRampMaxTime = 1.0;
constexpr double kRampMaxSpan = 40e6;
constexpr double kRampSampleRate = 50e6;

SetOutcome SetRampTrigger(RampSweepSettings& s, int trigger);
SetOutcome SetRampSpan(RampSweepSettings& s, double span);
// 1 us..1 s; a sweep time above the period raises the period to it.
SetOutcome SetRampSweepTime(RampSweepSettings& s, double seconds);
// The sweep time..1 s.
SetOutcome SetRampPeriod(RampSweepSettings& s, double seconds);

// Chirp length trunc(5e7 x sweep time) and period length trunc(5e7 x period).
struct RampTiming {
  int chirpSamples = 0;
  int periodSamples = 0;
};
RampTiming RampTimingFor(double sweepTime, double period);

// From -span/2 rising by span / M per sample, then silence to the period's
// end with four raised-cosine samples at each chirp end (none when the chirp
// fills the period). 50 MS/s, packet playback, triggered in Single mode.
FinishedWaveform BuildRampSweep(const RampSweepSettings& s, const BuildControl& control = {});
