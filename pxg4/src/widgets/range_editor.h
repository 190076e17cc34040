#pragma once
// The line edit of an index range (see dsp/custom_range.h for the syntax):
// it parses on every finished edit, marks an invalid text and offers a help
// dialog with examples.

#include <QDialog>
#include <QLineEdit>
#include <QString>

#include <vector>

#include "dsp/custom_range.h"

class QPoint;

class RangeEditor : public QLineEdit {
  Q_OBJECT

 public:
  explicit RangeEditor(QWidget* parent = nullptr);

  // Sets the text and parses it at once (marks it and emits rangeChanged).
  void SetRange(const QString& text);
  // The current text with the list of the last parse (not parsed again).
  CustomRange GetRange() const;
  bool IsValid() const { return property("ValidRange").toBool(); }

 signals:
  // After every parse, valid or not, changed or not.
  void rangeChanged();

 public slots:
  void editChanged();
  void showContextMenu(const QPoint& pos);
  void showRangeEditorHelp();

 private:
  std::vector<int> values_;
};

class RangeEditorHelp : public QDialog {
  Q_OBJECT

 public:
  explicit RangeEditorHelp(QWidget* parent = nullptr);
};
