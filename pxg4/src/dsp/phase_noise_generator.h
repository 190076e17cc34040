#pragma once
// Phase-noise synthesis: a long sequence of unit phasors exp(j phi[k]) whose
// phase has the spectrum of a single-sideband curve (dBc/Hz at offsets from
// the carrier) at a given sample rate.

#include <vector>

#include <QVector>

#include "dsp/dsp_vec.h"
#include "pxk/types.h"

struct PhaseNoiseImpairmentPoint {
  double offset;  // Hz from the carrier
  double level;   // dBc/Hz
};

// Linear interpolation through (xs, ys), xs ascending, held at the end values
// outside them. 0 when the vectors are empty or differ in length.
double Interp1(const std::vector<double>& xs, const std::vector<double>& ys, double x);

// 10 points from 1 kHz (-80 dBc/Hz) to 2 MHz (-138 dBc/Hz).
QVector<PhaseNoiseImpairmentPoint> GetDefaultPhaseNoiseCurve();

// The number of phasors GetPhaseNoiseImpairment returns, whatever it is asked.
constexpr int kPhaseNoiseSequenceLength = 1000000;

// kPhaseNoiseSequenceLength phasors for the curve at sampleRate (samples per
// second); length is not used. The noise is seeded with a fixed seed, so a
// curve and rate always give the same sequence. Points whose offset or level
// is not finite, whose offset is negative or that reach 2099999 Hz are
// ignored and the rest are taken in ascending order of offset; a sample rate
// that is not finite counts as 0. Should the curve's power overflow, the
// phasors are all 1.
DSP::Vec<c64> GetPhaseNoiseImpairment(double sampleRate, const QVector<PhaseNoiseImpairmentPoint>& curve,
                                      int length);
