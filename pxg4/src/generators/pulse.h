#pragma once
// Pulse: the carrier on for the width and off for the rest of the period, at a
// rate near 40 MS/s on which the width is a whole number of samples, played
// as repeated packets (one trigger marker per period) or one burst per
// trigger.

#include <QString>

#include "generators/mode_common.h"

// Page values after a preset; preset keys "Trigger", "Width", "Period"
// (group "Pulse"). Kept so that 100 ns <= width <= period <= 1 s.
struct PulseSettings {
  TriggerType trigger = TriggerContinuous;
  double width = 1e-3;   // s
  double period = 2e-3;  // s
};

constexpr double kPulseMinTime = 100e-9;
constexpr double kPulseMaxTime = 1.0;

SetOutcome SetPulseTrigger(PulseSettings& s, int trigger);
// Clamped to 100 ns..1 s; a width above the period raises the period to it.
SetOutcome SetPulseWidth(PulseSettings& s, double width);
// Clamped to 100 ns..1 s; a period below the width lowers the width to it.
SetOutcome SetPulsePeriod(PulseSettings& s, double period);

// "%.3f %%" of width / period x 100.
QString PulseDutyCycleText(const PulseSettings& s);

// On-samples d = trunc(4e7 x width), the rate d / width and the period's
// sample count trunc(rate x period).
struct PulseTiming {
  int onSamples = 0;
  double sampleRate = 0.0;
  int periodSamples = 0;
};
PulseTiming PulseTimingFor(double width, double period);

// 0, 0.5, 1 ... 1, 0.5, 0 over d + 2 samples, then zeros; a pulse whose edges
// do not fit is d samples of 1 without edges. Packet playback, triggered in
// Single mode; level unchanged.
FinishedWaveform BuildPulse(const PulseSettings& s, const BuildControl& control = {});
