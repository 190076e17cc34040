#pragma once
// The user-flatness table file: plain text, one point per line, no header,
// "frequency in MHz,correction in dB" (1 GHz at +0.5 dB is the line
// "1000,0.5"), lines ended by a line feed. The editor works in MHz, so these
// functions pass FlatnessEntry values whose frequency is in MHz, as the file
// holds them.

#include <QString>

#include <vector>

#include "generators/impairments.h"

// The most points a table holds.
constexpr int kMaxFlatnessPoints = 6001;

// The ordering of every sort of the table: a's frequency is the lower.
bool FlatnessCompare(FlatnessEntry a, FlatnessEntry b);
// Stable ascending sort by frequency: points of equal frequency keep their order.
void SortFlatnessTable(std::vector<FlatnessEntry>& table);

enum class FlatnessFileStatus {
  Ok,
  OpenFailed,     // the file could not be opened or read
  InvalidFormat,  // a line that is not two finite numbers separated by a comma
};

struct FlatnessFileResult {
  FlatnessFileStatus status = FlatnessFileStatus::Ok;
  // Only with Ok: the points, sorted ascending, frequency in MHz.
  std::vector<FlatnessEntry> points;
  // Reading stopped at kMaxFlatnessPoints points (the editor says so).
  bool truncated = false;
  // Ok: empty. Otherwise a one-line description for the error log.
  QString message;
};

// Reads the whole file, line by line (any length; "\n" or "\r\n" line ends).
// Every line, an empty one included, must split at commas into exactly two
// fields; a field that does not read as a number counts as 0, one that reads
// as a number that is not finite ("nan", "inf", 1e999) makes the line
// invalid. Reading stops after kMaxFlatnessPoints points. Nothing is returned
// on failure, so the caller keeps its table.
FlatnessFileResult ReadFlatnessFile(const QString& path);

// Creates or truncates the file and writes one line per point in the
// table's order, each number with 6 significant digits (plain or scientific,
// whichever is shorter). False, with a description in *error when given,
// when the file cannot be opened or not every byte reaches it.
bool WriteFlatnessFile(const QString& path, const std::vector<FlatnessEntry>& tableMHz, QString* error = nullptr);
