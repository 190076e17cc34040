#pragma once
// The bit-string editor that every page with custom data bits opens, and the
// read-only line edit that stands for such a string and opens the editor
// when clicked.
//
// A page constructs the dialog, calls SetData with its stored string, runs
// exec() and takes GetData() only when exec() returned non-zero. The dialog
// accepts only text of "0"/"1" of at most kMaxBitSequenceLength characters;
// closing the window or Escape rejects it.

#include <QDialog>
#include <QLineEdit>
#include <QString>

class DoubleEdit;
class MyLabel;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;

class SymbolEditorDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SymbolEditorDialog(QWidget* parent = nullptr);

  void SetData(const QString& text);
  // The text, however the dialog was closed.
  QString GetData() const;
  // The seed field as a register seed: truncated, 0 .. 2^30; the value used
  // goes back into the field and into staticSeed.
  int GetSeed();
  // Every character "0" or "1" (the empty text too).
  bool validateText() const;

  // What the load buttons do once a file is chosen; a failure shows its box
  // and leaves the text as it was. True when the text was replaced.
  bool LoadAsciiFile(const QString& path);
  bool LoadBinaryFile(const QString& path);
  // What "Save Data" does once a file is chosen; a failure shows a warning.
  bool SaveFile(const QString& path);

  QPlainTextEdit* TextEdit() const { return edit_; }
  DoubleEdit* SeedEdit() const { return seed_; }
  MyLabel* CountLabel() const { return count_; }
  MyLabel* CursorLabel() const { return cursor_; }

  // The last seed a PN insert used, shared by every editor of the process
  // (GUI thread only).
  static int staticSeed;

 public slots:
  void sizeChanged();
  void updateCursorPos();
  void clearEdit();
  void addZero();
  void addOne();
  void addPN9();
  void addPN15();
  void loadAsciiData();
  void loadBinaryData();
  void saveData();
  void acceptWValidation();

 private:
  void Insert(const QString& text);

  QPlainTextEdit* edit_ = nullptr;
  MyLabel* count_ = nullptr;
  MyLabel* cursor_ = nullptr;
  DoubleEdit* seed_ = nullptr;
};

// A bit string shown as "<n> bits"; a mouse press opens the editor on it.
// The owner sets and reads the string through SetData/GetData.
class SymbolLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit SymbolLineEdit(QWidget* parent = nullptr);

  // Stores the string and shows its length.
  void SetData(const QString& bits);
  const QString& GetData() const { return data_; }

 signals:
  void dataUpdated();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ShowCount();

  QString data_;
};
