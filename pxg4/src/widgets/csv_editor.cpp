/*
 * Keeps a table as a vector of rows, each with its own length, and moves it to and from
 * comma-separated text. SetValue stretches the table as needed, while GetValue reads without
 * changing it. WriteToFile turns each cell into text, so after ReadInFile the cells are strings,
 * whatever type they held before.
 */
#include "widgets/csv_editor.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

CSVEditor::CSVEditor(int rows, int columns) {
  table_.assign(static_cast<size_t>(std::max(rows, 0)), std::vector<QVariant>(static_cast<size_t>(std::max(columns, 0))));
}

int CSVEditor::ColumnCount() const {
  size_t longest = 0;
  for (const auto& row : table_) longest = std::max(longest, row.size());
  return static_cast<int>(longest);
}

void CSVEditor::SetValue(int row, int column, const QVariant& value) {
  if (row < 0 || column < 0) return;
  // On an empty table, SetValue(2, 3, v) makes rows 0 and 1 without cells and row 2 with four, the
  // first three of them null.
  if (table_.size() <= static_cast<size_t>(row)) table_.resize(static_cast<size_t>(row) + 1);
  auto& cells = table_[static_cast<size_t>(row)];
  if (cells.size() <= static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column) + 1);
  cells[static_cast<size_t>(column)] = value;
}

QVariant CSVEditor::GetValue(int row, int column, const QVariant& fallback) const {
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= table_.size()) return fallback;
  const auto& cells = table_[static_cast<size_t>(row)];
  if (static_cast<size_t>(column) >= cells.size()) return fallback;
  return cells[static_cast<size_t>(column)];
}

bool CSVEditor::WriteToFile(const QString& path) const {
  QFile file(path);
  // Opened without the Text flag, so "\n" is written unchanged on every platform.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&file);
  for (const auto& cells : table_) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out << ',';
      out << cells[i].toString();
    }
    out << '\n';
  }
  // A full disk shows only when the buffers reach the file: a table that
  // did not arrive whole is a failed write, not a saved file.
  out.flush();
  if (out.status() != QTextStream::Ok || !file.flush()) return false;
  file.close();
  return file.error() == QFileDevice::NoError;
}

bool CSVEditor::ReadInFile(const QString& path) {
  if (!QFileInfo::exists(path)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  table_.clear();
  QTextStream in(&file);
  while (!in.atEnd()) {
    // readLine drops the "\n" or "\r\n" line end and also reads a last
    // line without one.
    const QString line = in.readLine();
    std::vector<QVariant> cells;
    // An empty line splits into one empty string. A row written without cells therefore comes back
    // with one cell, and GetValue returns its empty text rather than the fallback.
    for (const QString& part : line.split(QLatin1Char(','), Qt::KeepEmptyParts)) cells.emplace_back(part);
    table_.push_back(std::move(cells));
  }
  return true;
}
