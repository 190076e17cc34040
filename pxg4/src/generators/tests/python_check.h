#pragma once
// Cross-checks against numpy/scipy: a test writes its samples to a temporary
// folder, runs a short python3 script on them and reads "name value" lines
// back. Tests skip when python3 with numpy and scipy is missing.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <string>

#include "pxk/types.h"

namespace pycheck {

// A numpy check takes seconds alone; on a crowded machine, niced, under a
// parallel test run it may take minutes. The bound only ends a check that
// went wrong.
constexpr int kCheckerTimeoutMs = 600000;

// The first python3 that imports numpy and scipy: the one on the PATH may be
// a separate installation without them. Empty when none does.
inline QString Interpreter() {
  static const QString found = [] {
    for (const QString& exe : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
      QProcess p;
      p.start(exe, {QStringLiteral("-c"), QStringLiteral("import numpy, scipy.signal, scipy.special")});
      if (!p.waitForStarted(10000)) continue;
      p.waitForFinished(kCheckerTimeoutMs);
      if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return exe;
    }
    return QString();
  }();
  return found;
}

inline bool Available() { return !Interpreter().isEmpty(); }

// Little-endian complex64, as numpy.fromfile(path, dtype=numpy.complex64).
inline bool WriteComplex(const QString& path, const c32* x, int n) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const qint64 bytes = static_cast<qint64>(n) * static_cast<qint64>(sizeof(c32));
  return f.write(reinterpret_cast<const char*>(x), bytes) == bytes;
}

// Runs the script with the folder as its first argument and the others after
// it; every output line "name value" becomes an entry. An entry "error" holds
// 1 when the script failed.
inline std::map<std::string, double> Run(const QString& script, const QString& folder, const QStringList& args = {}) {
  std::map<std::string, double> out;
  const QString path = QDir(folder).filePath(QStringLiteral("check.py"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    out["error"] = 1;
    return out;
  }
  f.write(script.toUtf8());
  f.close();
  QProcess p;
  p.start(Interpreter(), QStringList{path, folder} + args);
  if (!p.waitForStarted(10000) || !p.waitForFinished(kCheckerTimeoutMs) || p.exitCode() != 0) {
    out["error"] = 1;
    out["stderr:" + QString::fromUtf8(p.readAllStandardError()).toStdString()] = 1;
    return out;
  }
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    const QStringList parts = line.simplified().split(' ');
    if (parts.size() == 2) out[parts[0].toStdString()] = parts[1].toDouble();
  }
  return out;
}

}  // namespace pycheck

#define PXG_REQUIRE_PYTHON()                                        \
  do {                                                              \
    if (!pycheck::Available()) GTEST_SKIP() << "python3 with numpy and scipy is missing"; \
  } while (0)
