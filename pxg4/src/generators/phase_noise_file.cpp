/*
 * Moves a phase-noise curve between memory and comma-separated text and holds it to the limits of
 * the header. Reading gathers points in a local list, runs them through the clamping step and only
 * then replaces the caller's curve. Writing puts out the points as given, without clamping or
 * sorting them first. Both report failure through the return value and fill the message only when
 * a pointer was passed.
 */
#include "generators/phase_noise_file.h"

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>

void ClampPhaseNoiseCurve(QVector<PhaseNoiseImpairmentPoint>& curve) {
  // Sorting needs a strict weak order, which NaN would break.
  curve.erase(std::remove_if(curve.begin(), curve.end(),
                             [](const PhaseNoiseImpairmentPoint& p) {
                               return !std::isfinite(p.offset) || !std::isfinite(p.level);
                             }),
              curve.end());
  for (PhaseNoiseImpairmentPoint& p : curve) {
    p.offset = std::clamp(p.offset, kPhaseNoiseMinOffsetHz, kPhaseNoiseMaxOffsetHz);
    p.level = std::clamp(p.level, kPhaseNoiseMinLevelDbc, kPhaseNoiseMaxLevelDbc);
  }
  // Runs after the clamping because that can make offsets equal: 500 Hz and then 200 Hz both
  // become 1000 Hz and stay in that order.
  std::stable_sort(curve.begin(), curve.end(),
                   [](const PhaseNoiseImpairmentPoint& a, const PhaseNoiseImpairmentPoint& b) {
                     return a.offset < b.offset;
                   });
}

bool WritePhaseNoiseFile(const QString& path, const QVector<PhaseNoiseImpairmentPoint>& curve, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error) *error = "Unable to open " + path + " for writing: " + file.errorString();
    return false;
  }
  QTextStream out(&file);
  for (const PhaseNoiseImpairmentPoint& p : curve) {
    out << QString::number(p.offset, 'g', QLocale::FloatingPointShortest) << ','
        << QString::number(p.level, 'g', QLocale::FloatingPointShortest) << '\n';
  }
  out.flush();
  // The stream holds text of its own, so it is flushed into the file before the file is flushed
  // and asked for errors. The result is kept across the close, which is then checked as well.
  bool ok = out.status() == QTextStream::Ok && file.flush() && file.error() == QFileDevice::NoError;
  file.close();
  ok = ok && file.error() == QFileDevice::NoError;
  if (!ok && error) *error = "Unable to write " + path + ": " + file.errorString();
  return ok;
}

namespace {

// 0 for a missing field or one that is not a number; an overflow reads as
// infinity and so is refused by the caller.
double Field(const QStringList& fields, int i) {
  if (i >= fields.size()) return 0.0;
  return fields[i].toDouble();
}

}  // namespace

bool ReadPhaseNoiseFile(const QString& path, QVector<PhaseNoiseImpairmentPoint>& curve, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    if (error) *error = "Unable to open " + path + ": " + file.errorString();
    return false;
  }
  QTextStream in(&file);
  QVector<PhaseNoiseImpairmentPoint> points;
  while (!in.atEnd()) {
    const QStringList fields = in.readLine().split(',');
    const PhaseNoiseImpairmentPoint p{Field(fields, 0), Field(fields, 1)};
    // Zero stands for an unreadable field, so "1000,0" is dropped although both fields are
    // numbers, while "500,-90" is kept and later moved to 1000 Hz.
    if (p.offset != 0.0 && p.level != 0.0 && std::isfinite(p.offset) && std::isfinite(p.level)) points.push_back(p);
  }
  if (in.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
    if (error) *error = "Unable to read " + path + ": " + file.errorString();
    return false;
  }
  ClampPhaseNoiseCurve(points);
  // Reached only after a read without errors; a file with no usable line still succeeds and leaves
  // the curve empty.
  curve = points;
  return true;
}
