#pragma once
// The program's own version: shown by the about dialog, compared with the
// update server's version and written into the power-on preset.

#include <QString>

constexpr int kProgramVersionMajor = 1;
constexpr int kProgramVersionMinor = 0;
constexpr int kProgramVersionRevision = 19;

inline QString ProgramVersionText() {
  return QStringLiteral("%1.%2.%3").arg(kProgramVersionMajor).arg(kProgramVersionMinor).arg(kProgramVersionRevision);
}
