#pragma once
// What the waveform builders of the basic modes share: the enumerations the
// pages store, the outcome of a setter, and the few numeric rules every
// builder follows (sample counts from decimal settings, the device's
// sample-rate range, peak normalisation). The record they return is
// FinishedWaveform (generators/finished_waveform.h).

#include <QString>

#include <cstdint>

#include "generators/finished_waveform.h"
#include "pxk/types.h"

// Item data of the pages' combo boxes; stored as ints in preset files.
enum ModShape : int { ModShapeSine = 0, ModShapeSquare = 1, ModShapeTriangle = 2, ModShapeRamp = 3 };
enum TriggerType : int { TriggerContinuous = 0, TriggerSingle = 1 };
enum MultiTonePhase : int { MultiTonePhaseFixed = 0, MultiTonePhaseRandom = 1, MultiTonePhaseParabolic = 2 };
enum StepSweepType : int { StepSweepFreq = 0, StepSweepFreqAndAmpl = 1 };

bool IsValidModShape(int value);
bool IsValidTriggerType(int value);
bool IsValidMultiTonePhase(int value);
bool IsValidStepSweepType(int value);

// What a settings setter did with its argument. Refused leaves the record as
// it was (a value that is not finite, an enumeration value no item carries);
// Clamped stored the nearest allowed value.
enum class SetOutcome { Stored, Clamped, Refused };

// Rates the device library accepts; it refuses anything outside and keeps
// playing at its previous rate.
constexpr double kDeviceMinSampleRate = 12500.0;
constexpr double kDeviceMaxSampleRate = 54e6;
bool DeviceAcceptsSampleRate(double rate);

// trunc(x) for a count computed from decimal settings: a product such as
// 5e7 x 0.0003 lands a hair below 15000 in binary, and plain truncation
// would lose a sample. Values within a few ulps of an integer count as that
// integer; everything else is truncated toward zero. Not-finite gives 0.
std::int64_t TruncCount(double x);

// Largest magnitude sqrt(I^2 + Q^2) over the block; 0 for an empty block.
float PeakMagnitude(const c32* samples, int n);
// Divides every I and Q by the peak magnitude. False (block untouched) when
// the peak is 0 or not finite.
bool NormalisePeak(c32* samples, int n);

// True when the device accepts the rate; otherwise logs "<mode> sample rate
// out of range" (code "Invalid operation") and returns false, and the loop
// must send nothing: a pattern built for a rate the device refused would play
// at the previous rate, every frequency in it wrong.
bool CheckDeviceRate(double rate, const QString& modeName);
