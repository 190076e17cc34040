/*
 * Reads and writes the flatness table as comma-separated text and sorts it by frequency. A read
 * collects points until the end, a bad line or the point limit, checks the stream and file for
 * errors, and only then sorts. Each failure returns a fresh result, so points already parsed are
 * dropped. A write keeps the caller's order and reports success only once both flushes and the
 * close have passed.
 */
#include "generators/flatness_file.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>

bool FlatnessCompare(FlatnessEntry a, FlatnessEntry b) { return a.frequency < b.frequency; }

void SortFlatnessTable(std::vector<FlatnessEntry>& table) {
  std::stable_sort(table.begin(), table.end(), FlatnessCompare);
}

namespace {

// A field that is not a number counts as 0; one that is a number but not a
// finite one is refused.
bool ReadField(const QString& text, double& value) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  // An overflow is reported as a failed conversion that returns infinity.
  if (!std::isfinite(v)) return false;
  // Reached by text such as "abc" or an empty field, so a heading line "MHz,dB" becomes the point
  // 0,0.
  if (!ok) {
    value = 0.0;
    return true;
  }
  value = v;
  return true;
}

FlatnessFileResult Failure(FlatnessFileStatus status, const QString& message) {
  FlatnessFileResult r;
  r.status = status;
  r.message = message;
  return r;
}

}  // namespace

FlatnessFileResult ReadFlatnessFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return Failure(FlatnessFileStatus::OpenFailed, "Unable to open " + path + ": " + file.errorString());
  }
  QTextStream in(&file);
  FlatnessFileResult result;
  int lineNo = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    ++lineNo;
    const QStringList fields = line.split(',');
    FlatnessEntry e;
    // The count is tested before the fields are indexed; an empty line splits into one field and
    // fails here.
    if (fields.size() != 2 || !ReadField(fields[0], e.frequency) || !ReadField(fields[1], e.correction)) {
      return Failure(FlatnessFileStatus::InvalidFormat,
                     QString("Invalid flatness file %1: line %2").arg(path).arg(lineNo));
    }
    result.points.push_back(e);
    // Set on storing the last allowed point, without looking whether more lines follow.
    if (static_cast<int>(result.points.size()) >= kMaxFlatnessPoints) {
      result.truncated = true;
      break;
    }
  }
  // A read error can also end the loop, so reaching the end does not prove the whole file was
  // read.
  if (in.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
    return Failure(FlatnessFileStatus::OpenFailed, "Unable to read " + path + ": " + file.errorString());
  }
  SortFlatnessTable(result.points);
  return result;
}

bool WriteFlatnessFile(const QString& path, const std::vector<FlatnessEntry>& tableMHz, QString* error) {
  QFile file(path);
  // Opened without the Text flag, so a line feed stays one byte on Windows too.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error) *error = "Unable to open " + path + " for writing: " + file.errorString();
    return false;
  }
  QTextStream out(&file);
  // The stream's default real format: %g-like with 6 significant digits.
  for (const FlatnessEntry& e : tableMHz) out << e.frequency << ',' << e.correction << '\n';
  // Empties the stream's buffer into the file; file.flush() below then empties the file's own
  // buffer.
  out.flush();
  if (out.status() != QTextStream::Ok || !file.flush() || file.error() != QFileDevice::NoError) {
    if (error) *error = "Unable to write " + path + ": " + file.errorString();
    return false;
  }
  file.close();
  // Closing can itself fail, so the error is checked once more.
  if (file.error() != QFileDevice::NoError) {
    if (error) *error = "Unable to write " + path + ": " + file.errorString();
    return false;
  }
  return true;
}
