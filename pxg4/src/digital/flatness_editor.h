#pragma once
// The user-flatness editor: a modal dialog on a working copy of the table
// (frequencies in MHz while editing, in Hz in and out), with the table file
// of generators/flatness_file.h. The caller takes GetData() only when the
// dialog was accepted ("Done"); Escape rejects, Return and Enter never close
// it.
//
// The cells are the user's view of the working copy: every edit that reads
// as a finite number re-sorts the table (stable, by frequency); any other
// text puts the previous value back.

#include <QDialog>
#include <QString>

#include <vector>

#include "generators/impairments.h"

class QKeyEvent;
class QTableWidget;

class FlatnessEditor : public QDialog {
  Q_OBJECT

 public:
  explicit FlatnessEditor(const std::vector<FlatnessEntry>& table, QWidget* parent = nullptr);

  // The working copy, frequencies back in Hz, in table order.
  std::vector<FlatnessEntry> GetData() const;
  QTableWidget* Table() const { return table_; }

  // What "Load" and "Save As" do once a file is chosen. A file that cannot
  // be opened or holds an invalid line leaves the table as it was; every
  // failure is reported with a warning box. True when the table was
  // replaced / the file fully written.
  bool LoadFile(const QString& path);
  bool SaveFile(const QString& path);

 public slots:
  void onCellChanged(int row, int column);
  void handleAddRowBtn();
  void handleDeleteBtn();
  void handleLoadBtn();
  void handleSaveAsBtn();
  void handleClearBtn();
  void handleDoneBtn();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateTableFromData();
  void UpdateDataFromTable();
  // True when the text reads as a finite number.
  static bool ValidateDouble(const QString& text);
  double CellValue(int row, int column) const;

  std::vector<FlatnessEntry> data_;  // frequency in MHz
  QTableWidget* table_ = nullptr;
};
