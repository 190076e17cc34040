#pragma once
// The application's comma-separated table files: a table of cells built in
// memory and written out, or read in and taken apart with a default for
// anything missing. Cells are joined by "," and rows end with "\n"; nothing
// is quoted, so a cell text holding "," or a line end does not read back
// as the same table. Rows may differ in length. What the columns mean is
// the caller's business.

#include <QList>
#include <QString>
#include <QVariant>

#include <vector>

class CSVEditor {
 public:
  explicit CSVEditor(int rows = 0, int columns = 0);

  int RowCount() const { return static_cast<int>(table_.size()); }
  // Length of the longest row.
  int ColumnCount() const;

  // Grows the table (empty rows, then null cells) until the cell exists.
  // A negative row or column is ignored.
  void SetValue(int row, int column, const QVariant& value);
  // The cell, or `fallback` outside the table. A cell that exists but was
  // never set is the null QVariant.
  QVariant GetValue(int row, int column, const QVariant& fallback = QVariant()) const;

  bool WriteToFile(const QString& path) const;
  // Replaces the table; on failure (missing or unreadable file) keeps it.
  bool ReadInFile(const QString& path);

 private:
  std::vector<std::vector<QVariant>> table_;
};
