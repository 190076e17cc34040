#pragma once
// The phase-noise points file: one line per point, "offset in Hz,level in
// dBc/Hz", no header, lines ended by a line feed; the same comma-separated
// form as the application's other table files. The curve's limits and order
// are shared with the phase-noise editor.

#include <QString>
#include <QVector>

#include "dsp/phase_noise_generator.h"

constexpr double kPhaseNoiseMinOffsetHz = 1000.0;
constexpr double kPhaseNoiseMaxOffsetHz = 2000000.0;
constexpr double kPhaseNoiseMinLevelDbc = -145.0;
constexpr double kPhaseNoiseMaxLevelDbc = -10.0;

// Drops points whose offset or level is not finite, holds each offset to
// [1 kHz, 2 MHz] and each level to [-145, -10] dBc/Hz, and sorts the curve by
// ascending offset (stable).
void ClampPhaseNoiseCurve(QVector<PhaseNoiseImpairmentPoint>& curve);

// Creates or truncates the file and writes one line per point in the
// curve's order, each number in the shortest form that reads back exactly.
// False, with a description in *error when given, when the file cannot be
// opened or not every byte reaches it.
bool WritePhaseNoiseFile(const QString& path, const QVector<PhaseNoiseImpairmentPoint>& curve,
                         QString* error = nullptr);

// Reads every line (any length; "\n" or "\r\n" line ends) split at commas:
// field 0 the offset in Hz, field 1 the level (a missing field or one that is
// not a number counts as 0). A line is kept only when both values are
// non-zero and finite, so header lines, empty and incomplete lines drop out.
// The kept points are clamped and sorted as ClampPhaseNoiseCurve does and
// replace *curve. False, with *curve unchanged and a description in *error
// when given, when the file cannot be opened or read.
bool ReadPhaseNoiseFile(const QString& path, QVector<PhaseNoiseImpairmentPoint>& curve, QString* error = nullptr);
