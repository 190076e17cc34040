/*
 * Shows the flatness points in a two-column table and keeps data_, in MHz, in step with the cells.
 * UpdateTableFromData() writes data_ into the cells and UpdateDataFromTable() rebuilds data_ from
 * them; code here that changes cells blocks the table's signals meanwhile, so that onCellChanged()
 * is not re-entered. Adding, deleting and clearing rows change the cells first and then read them
 * back, while loading a file fills data_ first and then the cells. Hz appears just at the borders:
 * the constructor divides by 1e6 and GetData() multiplies by it.
 */
#include "digital/flatness_editor.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTableWidget>

#include <cmath>

#include "generators/flatness_file.h"
#include "widgets/file_dialogs.h"

namespace {

constexpr double kHzPerMHz = 1e6;
const char* const kTableFilter = "CSV File (*.csv *.txt)";

// Six decimals of a MHz are steps of 1 Hz. As UpdateDataFromTable() parses these texts, they also
// set the precision that is kept: 1234.5678904 MHz shows as 1234.567890 and has that value after
// the next edit.
QString CellText(double v) { return QString::asprintf("%f", v); }

}  // namespace

FlatnessEditor::FlatnessEditor(const std::vector<FlatnessEntry>& table, QWidget* parent) : QDialog(parent) {
  data_ = table;
  for (FlatnessEntry& e : data_) e.frequency /= kHzPerMHz;
  setWindowTitle(tr("User Flatness Editor"));

  auto* layout = new QHBoxLayout(this);
  table_ = new QTableWidget(static_cast<int>(data_.size()), 2, this);
  table_->setHorizontalHeaderLabels({tr("Frequency (MHz)"), tr("Correction (dB)")});
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Integer arithmetic: a font height of 17 gives rows of 17 * 3 / 2 = 25 pixels.
  table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() * 3 / 2);
  layout->addWidget(table_);

  auto* buttons = new QGridLayout;
  auto makeButton = [this](const QString& text) {
    auto* b = new QPushButton(text, this);
    // Return and Enter belong to the cells, never to a button.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* add = makeButton(tr("Add Row"));
  QPushButton* del = makeButton(tr("Delete"));
  QPushButton* load = makeButton(tr("Load"));
  QPushButton* save = makeButton(tr("Save As"));
  QPushButton* clear = makeButton(tr("Clear"));
  QPushButton* done = makeButton(tr("Done"));
  buttons->addWidget(add, 0, 0);
  buttons->addWidget(del, 1, 0);
  buttons->addWidget(load, 2, 0);
  buttons->addWidget(save, 3, 0);
  buttons->addWidget(clear, 4, 0);
  buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 0);
  buttons->addWidget(done, 6, 0);
  layout->addLayout(buttons);

  UpdateTableFromData();
  connect(table_, &QTableWidget::cellChanged, this, &FlatnessEditor::onCellChanged);
  connect(add, &QPushButton::clicked, this, &FlatnessEditor::handleAddRowBtn);
  connect(del, &QPushButton::clicked, this, &FlatnessEditor::handleDeleteBtn);
  connect(load, &QPushButton::clicked, this, &FlatnessEditor::handleLoadBtn);
  connect(save, &QPushButton::clicked, this, &FlatnessEditor::handleSaveAsBtn);
  connect(clear, &QPushButton::clicked, this, &FlatnessEditor::handleClearBtn);
  connect(done, &QPushButton::clicked, this, &FlatnessEditor::handleDoneBtn);
}

// Scales a copy, so data_ stays in MHz and a second call gives the same result: 1000 MHz comes out
// as 1e9 Hz both times.
std::vector<FlatnessEntry> FlatnessEditor::GetData() const {
  std::vector<FlatnessEntry> out = data_;
  for (FlatnessEntry& e : out) e.frequency *= kHzPerMHz;
  return out;
}

bool FlatnessEditor::ValidateDouble(const QString& text) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  // "nan" and "inf" convert; neither is a frequency or a correction, and a
  // NaN would break the sort's ordering.
  return ok && std::isfinite(v);
}

// A missing item or a text that is not a finite number reads as 0.0. A caller that must tell a bad
// cell from a real zero has to ask ValidateDouble() first, as onCellChanged() does.
double FlatnessEditor::CellValue(int row, int column) const {
  const QTableWidgetItem* item = table_->item(row, column);
  if (item == nullptr || !ValidateDouble(item->text())) return 0.0;
  return item->text().toDouble();
}

// Without the blocker, setText() would emit cellChanged and start a sort and a rewrite in the
// middle of this loop. Rows added by setRowCount() have no items yet, so they are made here; the
// table owns them after setItem().
void FlatnessEditor::UpdateTableFromData() {
  const QSignalBlocker block(table_);
  table_->setRowCount(static_cast<int>(data_.size()));
  for (int r = 0; r < static_cast<int>(data_.size()); ++r) {
    const FlatnessEntry& e = data_[static_cast<std::size_t>(r)];
    const double values[2] = {e.frequency, e.correction};
    for (int c = 0; c < 2; ++c) {
      QTableWidgetItem* item = table_->item(r, c);
      if (item == nullptr) {
        item = new QTableWidgetItem;
        table_->setItem(r, c, item);
      }
      item->setText(CellText(values[c]));
    }
  }
}

// Afterwards table row r and data_[r] are the same point. onCellChanged() relies on this match
// when it restores a cell.
void FlatnessEditor::UpdateDataFromTable() {
  data_.resize(static_cast<std::size_t>(table_->rowCount()));
  for (int r = 0; r < table_->rowCount(); ++r) {
    data_[static_cast<std::size_t>(r)] = {CellValue(r, 0), CellValue(r, 1)};
  }
}

void FlatnessEditor::onCellChanged(int row, int column) {
  const QTableWidgetItem* item = table_->item(row, column);
  if (item == nullptr) return;
  if (!ValidateDouble(item->text())) {
    // Put back what the cell held before the edit.
    if (row < static_cast<int>(data_.size())) {
      const QSignalBlocker block(table_);
      const FlatnessEntry& e = data_[static_cast<std::size_t>(row)];
      table_->item(row, column)->setText(CellText(column == 0 ? e.frequency : e.correction));
    }
    return;
  }
  // Taken before the sort, after which this row may hold another point. UpdateDataFromTable()
  // parses the same texts, so the exact comparison below finds the point again: with 100, 200, 300
  // and row 0 edited to 250, the sort gives 200, 250, 300 and the current cell moves to row 1.
  const double frequency = CellValue(row, 0);
  const double correction = CellValue(row, 1);
  UpdateDataFromTable();
  SortFlatnessTable(data_);
  UpdateTableFromData();
  // Follow the edited point to its new place (the last of equal points, as
  // the stable sort leaves an edited duplicate behind its twins).
  int current = row;
  for (int r = 0; r < static_cast<int>(data_.size()); ++r) {
    const FlatnessEntry& e = data_[static_cast<std::size_t>(r)];
    if (e.frequency == frequency && e.correction == correction) current = r;
  }
  table_->setCurrentCell(current, column);
}

void FlatnessEditor::handleAddRowBtn() {
  if (table_->rowCount() > kMaxFlatnessPoints - 1) {
    ShowMessageBox(this, tr("Maximum Reached"), tr("Can not add more than %1 points.").arg(kMaxFlatnessPoints));
    return;
  }
  {
    const QSignalBlocker block(table_);
    const int row = table_->rowCount();
    table_->insertRow(row);
    for (int c = 0; c < 2; ++c) {
      QString text;
      // The first point starts at 1000 MHz and 0 dB. Later ones repeat the row above, so a new row
      // does not disturb an ascending order before it is edited.
      if (row == 0) {
        text = CellText(c == 0 ? 1000.0 : 0.0);
      } else {
        const QTableWidgetItem* above = table_->item(row - 1, c);
        text = above != nullptr ? above->text() : CellText(0.0);
      }
      table_->setItem(row, c, new QTableWidgetItem(text));
    }
  }
  // The insertion was silent, so data_ is brought in step by hand. It needs the new row before
  // editing starts, because a rejected text is replaced from data_[row].
  UpdateDataFromTable();
  const int row = table_->rowCount() - 1;
  table_->setCurrentCell(row, 0);
  table_->editItem(table_->item(row, 0));
}

void FlatnessEditor::handleDeleteBtn() {
  const int row = table_->currentRow();
  // currentRow() is -1 when the table has no current cell, for example when it is empty.
  if (row < 0) return;
  {
    const QSignalBlocker block(table_);
    table_->removeRow(row);
  }
  UpdateDataFromTable();
}

void FlatnessEditor::handleClearBtn() {
  {
    const QSignalBlocker block(table_);
    // clearContents() removes the items but keeps the header labels, which clear() would take away
    // too.
    table_->clearContents();
    table_->setRowCount(0);
  }
  UpdateDataFromTable();
}

void FlatnessEditor::handleLoadBtn() {
  const QString path = GetFileToOpen(tr("Open Table"), QLatin1String(kTableFilter), this);
  if (path.isEmpty()) return;
  LoadFile(path);
}

// data_ is not touched before the status is known to be Ok, so both failures leave it and the
// cells as they were. The points are taken over unscaled, just as SaveFile() hands data_ out
// unscaled. A truncated file still counts as loaded.
bool FlatnessEditor::LoadFile(const QString& path) {
  const FlatnessFileResult r = ReadFlatnessFile(path);
  switch (r.status) {
    case FlatnessFileStatus::OpenFailed:
      // The table stays: an unreadable file is not an empty one.
      ShowMessageBox(this, tr("File Warning"), tr("Unable to open file."));
      return false;
    case FlatnessFileStatus::InvalidFormat:
      ShowMessageBox(this, tr("File Warning"), tr("Invalid file format. Please see user manual."));
      return false;
    case FlatnessFileStatus::Ok:
      break;
  }
  if (r.truncated) {
    ShowMessageBox(this, tr("Maximum Reached"), tr("Loaded first %1 points.").arg(kMaxFlatnessPoints));
  }
  data_ = r.points;
  UpdateTableFromData();
  return true;
}

void FlatnessEditor::handleSaveAsBtn() {
  const QString path = GetFileToSave(tr("Save Table"), QLatin1String(kTableFilter), this);
  if (path.isEmpty()) return;
  SaveFile(path);
}

bool FlatnessEditor::SaveFile(const QString& path) {
  if (WriteFlatnessFile(path, data_)) return true;
  ShowMessageBox(this, tr("File Warning"), tr("Unable to save file."));
  return false;
}

void FlatnessEditor::handleDoneBtn() { accept(); }

void FlatnessEditor::keyPressEvent(QKeyEvent* event) {
  // Swallowed here, since QDialog would answer these keys by pressing its default button. Other
  // keys go on, so Escape still rejects.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}
