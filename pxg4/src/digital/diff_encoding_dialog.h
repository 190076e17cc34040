#pragma once
// The editor of a custom constellation's differential offsets: one integer
// per symbol value, the number of points the sent point advances by when
// that symbol is sent. Works on its own copy; the caller takes GetOffsets()
// only when exec() returned 1. Offsets that passed a read-back lie within
// +-4096; the number of offsets must be a power of two of at least 2 (and at
// most the largest constellation) to be accepted.

#include <QDialog>

#include <vector>

class BasicTableWidget;
class QTableWidgetItem;

class DiffEncodingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DiffEncodingDialog(const std::vector<int>& offsets, QWidget* parent = nullptr);

  const std::vector<int>& GetOffsets() const { return offsets_; }
  BasicTableWidget* Table() const { return table_; }

  void UpdateTable();
  void ValidateTable();

 public slots:
  void tableUpdated(QTableWidgetItem* item);
  void addRow();
  void removeRow();
  void finalCheck();

 private:
  std::vector<int> offsets_;
  BasicTableWidget* table_ = nullptr;
};
