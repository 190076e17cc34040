#pragma once
// Helpers of the arb and streaming tests: byte-exact file builders, a
// temporary folder, the error log as a list, and python3 as an independent
// reader and writer of the file formats.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "dsp/dsp_vec.h"
#include "dsp/error_queue.h"
#include "generators/tests/python_check.h"

namespace arbtest {

// Little-endian byte builder, written from the published layouts only.
struct Bytes {
  std::string b;
  Bytes& Text(const char* s) { b.append(s, std::strlen(s)); return *this; }
  Bytes& Raw(const std::string& s) { b += s; return *this; }
  Bytes& U8(unsigned v) { b.push_back(static_cast<char>(v & 0xFF)); return *this; }
  Bytes& U16(unsigned v) { return U8(v).U8(v >> 8); }
  Bytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& I16(int v) { return U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
  Bytes& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  Bytes& F32(float v) { std::uint32_t u; std::memcpy(&u, &v, 4); return U32(u); }
  Bytes& F64(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    return U32(static_cast<std::uint32_t>(u)).U32(static_cast<std::uint32_t>(u >> 32));
  }
  // A ".seq" string field.
  Bytes& Str(const std::string& utf8) { return U32(static_cast<std::uint32_t>(utf8.size())).Raw(utf8); }
};

class TempFiles {
 public:
  QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
  QString Write(const QString& name, const std::string& content) const {
    const QString path = Path(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(content.data(), static_cast<qint64>(content.size()));
    return path;
  }
  // A file of `bytes` zero bytes that takes no disk space.
  QString Sparse(const QString& name, std::int64_t bytes) const {
    const QString path = Write(name, std::string());
    if (::truncate(QFile::encodeName(path).constData(), bytes) != 0) return QString();
    return path;
  }
  QString Fifo(const QString& name) const {
    const QString path = Path(name);
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) return QString();
    return path;
  }
  QString Dir() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

inline std::vector<c32> ToStd(const DSP::Vec32fc& v) { return std::vector<c32>(v.ptr(), v.ptr() + v.Size()); }

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// Drains the error log: one "code,title;text" entry per record, oldest first.
inline QStringList TakeErrors() {
  QStringList out;
  while (SysErr::GetErrorCount() > 0) out << SysErr::GetNextErrorAsString();
  return out;
}

inline QString Clamped(const char* text) { return QStringLiteral("-1,Setting clamped;") + QLatin1String(text); }

// The system's interpreter first: version-manager shims take seconds to start.
inline QString FindPython() {
  const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
  return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

// Runs a python3 script with arguments; stdout, or a null array when it
// failed (the failure text goes to `error`).
inline QByteArray RunPython(const QString& python, const char* script, const QStringList& args, QString* error) {
  QProcess p;
  p.start(python, QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
  if (!p.waitForFinished(pycheck::kCheckerTimeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error != nullptr) *error = QString::fromUtf8(p.readAllStandardError());
    return QByteArray();
  }
  QByteArray out = p.readAllStandardOutput();
  if (out.isNull()) out = QByteArray("");  // success with no output is not a failure
  return out;
}

}  // namespace arbtest
