#pragma once
// Sets of integer indices written as ranges: "1,2,3", "1:5" (inclusive),
// "0:5:15" (with a step), combined with commas; blanks are ignored. The
// parsed list is ascending without duplicates.

#include <QDialog>
#include <QLineEdit>
#include <QString>

#include <vector>

class QPoint;

// The text of a range and the list it gives (empty for an invalid text).
struct CustomRange {
  QString text;
  std::vector<int> values;
};

// Most values one text may expand to; a longer text is invalid.
constexpr long long kMaxRangeValues = 1000000;

// Parses `text` into `values` (cleared first). False, with `values` empty,
// for an invalid text; an empty text is valid and gives an empty list.
bool RangeToVector(const QString& text, std::vector<int>& values);
CustomRange CreateCustomRange(const QString& text);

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
