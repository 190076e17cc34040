#pragma once
// AM and FM: one period of a periodic modulation (sine, square, triangle,
// ramp), at a sample rate on which the period is a whole number of samples,
// played cyclically at the set level.

#include "generators/mode_common.h"

// Page values after a preset; preset keys "Rate", "Depth", "Shape" (group "AM").
struct AMSettings {
  double rate = 1000.0;  // Hz, 1..1e7
  double depth = 50.0;   // %, 0..100
  ModShape shape = ModShapeSine;
};

// Preset keys "Rate", "Deviation", "Shape" (group "FM").
struct FMSettings {
  double rate = 1000.0;       // Hz, 1..1e7
  double deviation = 1000.0;  // Hz, 1..1e7, and within rate/1000..rate x 1000
  ModShape shape = ModShapeSine;
};

constexpr double kModMinRate = 1.0;
constexpr double kModMaxRate = 1e7;

SetOutcome SetAMRate(AMSettings& s, double rate);
SetOutcome SetAMDepth(AMSettings& s, double depth);
SetOutcome SetAMShape(AMSettings& s, int shape);  // refused for a value no item carries

// Each clamps its own value, then brings the other into value/1000..value x
// 1000 (reported as Clamped when either had to move).
SetOutcome SetFMRate(FMSettings& s, double rate);
SetOutcome SetFMDeviation(FMSettings& s, double deviation);
SetOutcome SetFMShape(FMSettings& s, int shape);

// Samples per AM period: 16384 halved while rate x length exceeds 50 MS/s.
int AMPeriodLength(double rate);
// Samples per FM period: trunc(min(3000 x min(rate, deviation), 5e7) / rate),
// made even, and raised (still even) until rate x N reaches the device's
// lowest rate.
int FMPeriodLength(double rate, double deviation);

// The modulating shape at sample i of an n-sample period, in -1..1. The AM
// forms are the page's own; the FM forms have zero mean over a period (ramp
// centred on its samples, triangle with a real-valued quarter period), so the
// carrier phase closes after every period.
double AMShapeValue(ModShape shape, int i, int n);
double FMShapeValue(ModShape shape, int i, int n);

// I = 0.5 + (depth / 200) x shape, Q = 0; level unchanged; continuous.
FinishedWaveform BuildAM(const AMSettings& s, const BuildControl& control = {});
// Unit phasors whose frequency follows deviation x shape, repeated to at
// least 1024 samples; level unchanged; continuous.
FinishedWaveform BuildFM(const FMSettings& s, const BuildControl& control = {});
