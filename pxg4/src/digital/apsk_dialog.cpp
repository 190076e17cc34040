/*
 * Edits a list of rings and turns it into constellation points when the user accepts. rings_ holds
 * the working data and the table is a view of it: buttons, default sets and file loading change
 * rings_ and redraw through UpdateTable, while an edited cell travels back through ValidateTable.
 * mod_ keeps the points it was given until finalCheck approves the rings and GenerateMod replaces
 * them.
 */
#include "digital/apsk_dialog.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "digital/editor_table.h"
#include "widgets/csv_editor.h"
#include "widgets/file_dialogs.h"
#include "widgets/small_widgets.h"

namespace APSK {

namespace {

const char* const kRingFilter = "CSV File (*.csv)";

}  // namespace

APSKEncodingDialog::APSKEncodingDialog(const CustomIQMod& mod, QWidget* parent) : QDialog(parent), mod_(mod) {
  setWindowTitle(tr("APSK Editor"));
  resize(600, 600);

  table_ = new BasicTableWidget(0, 4, this);
  SetUpSymbolTable(table_, {tr("Ring ID"), tr("# States"), tr("R#/R0"), tr("Phase")});

  defaults_ = new MyComboBox(this);
  // The item data is what loadDefaultMod tests: -1 marks the idle entry, 9 and 10 pick a ring set.
  defaults_->addItem(tr("Load Default I/Q Map"), -1);
  defaults_->addItem(tr("16APSK"), 9);
  defaults_->addItem(tr("32APSK"), 10);

  auto makeButton = [this](const QString& text) {
    auto* b = new QPushButton(text, this);
    // Push buttons in a QDialog are auto-default, so Enter could otherwise press one while a cell
    // is being edited.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* add = makeButton(tr("Add Row"));
  QPushButton* remove = makeButton(tr("Remove Row"));
  QPushButton* load = makeButton(tr("Load"));
  QPushButton* save = makeButton(tr("Save"));
  QPushButton* accept = makeButton(tr("Accept"));

  auto* column = new QVBoxLayout;
  column->addWidget(defaults_);
  column->addWidget(new MyLabel(this));
  column->addWidget(add);
  column->addWidget(remove);
  column->addWidget(new MyLabel(this));
  column->addWidget(load);
  column->addWidget(save);
  column->addWidget(new MyLabel(this));
  column->addWidget(accept);
  column->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addLayout(column);

  connect(table_, &QTableWidget::itemChanged, this, &APSKEncodingDialog::tableUpdated);
  connect(add, &QPushButton::clicked, this, &APSKEncodingDialog::addRow);
  connect(remove, &QPushButton::clicked, this, &APSKEncodingDialog::removeRow);
  connect(accept, &QPushButton::clicked, this, &APSKEncodingDialog::finalCheck);
  // Connected after the entries are added, because the first addItem moves the index from -1 to 0
  // and would call the slot.
  connect(defaults_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &APSKEncodingDialog::loadDefaultMod);
  connect(load, &QPushButton::clicked, this, &APSKEncodingDialog::loadModulation);
  connect(save, &QPushButton::clicked, this, &APSKEncodingDialog::saveModulation);
  UpdateTable();
}

void APSKEncodingDialog::Default16APSK() { rings_ = Default16APSKRings(); }

void APSKEncodingDialog::Default32APSK() { rings_ = Default32APSKRings(); }

bool APSKEncodingDialog::GenerateMod() {
  // Built in a local first, so rings that give no points leave mod_ unchanged.
  std::vector<c32> points = GenerateAPSKPoints(rings_);
  if (points.empty()) return false;
  mod_.points = std::move(points);
  mod_.differential = false;
  mod_.offsetQ = false;
  return true;
}

// Writes one row per ring. The column order (ID, states, ratio, phase) must match the one
// ValidateTable reads.
void APSKEncodingDialog::UpdateTable() {
  const int n = static_cast<int>(rings_.size());
  ResizeSymbolTable(table_, n);
  const std::vector<QStringList> rows = RingsToRows(rings_);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < 4; ++c) SetSymbolCell(table_, r, c, rows[static_cast<std::size_t>(r)][c]);
  }
}

void APSKEncodingDialog::ValidateTable() {
  // Bounded by both sizes, so a table and ring list of different lengths cannot be indexed past
  // either end.
  for (int r = 0; r < table_->rowCount() && r < static_cast<int>(rings_.size()); ++r) {
    APSKRingConfig& ring = rings_[static_cast<std::size_t>(r)];
    bool ok = false;
    // Text that is no integer leaves the ring's value alone: "abc" over 8 states keeps 8, and the
    // closing UpdateTable shows 8 again.
    const int id = SymbolCellText(table_, r, 0).trimmed().toInt(&ok);
    if (ok) ring.ringId = id;
    const int states = SymbolCellText(table_, r, 1).trimmed().toInt(&ok);
    if (ok) ring.numStates = states;
    double v = 0.0;
    // "nan" and "inf" are no more a ratio or an angle than any other text.
    if (ParseFiniteNumber(SymbolCellText(table_, r, 2), &v)) ring.radiusRatio = v;
    if (ParseFiniteNumber(SymbolCellText(table_, r, 3), &v)) ring.phase = v;
  }
  // Must follow the reading loop. Changing the selection can run loadDefaultMod, which redraws the
  // table from rings_ and would overwrite text not yet read.
  SelectIdleEntry();
  UpdateTable();
}

void APSKEncodingDialog::SelectIdleEntry() { defaults_->SetIndexByData(-1); }

void APSKEncodingDialog::tableUpdated(QTableWidgetItem*) { ValidateTable(); }

void APSKEncodingDialog::addRow() {
  if (rings_.size() >= static_cast<std::size_t>(kMaxApskRings)) return;
  APSKRingConfig ring;
  // The new ID continues from the last row: after a last ID of 4 comes 5, and an empty list starts
  // at 0.
  ring.ringId = rings_.empty() ? 0 : rings_.back().ringId + 1;
  rings_.push_back(ring);
  SelectIdleEntry();
  UpdateTable();
}

void APSKEncodingDialog::removeRow() {
  // Takes the last ring, whichever row is selected; on an empty list it does nothing.
  if (!rings_.empty()) rings_.pop_back();
  SelectIdleEntry();
  UpdateTable();
}

void APSKEncodingDialog::finalCheck() {
  // Negative states would place points outside the list, and a last ring of
  // ratio 0 divides every radius by zero: both are refused here, with the
  // power-of-two rule, before anything is generated.
  QString why;
  // The order matters: GenerateMod runs after the check has passed, and it has already filled mod_
  // when accept() closes the dialog.
  if (!CheckAPSKRings(rings_, &why) || !GenerateMod()) {
    QMessageBox::information(this, tr("APSK Modulation"), why, QMessageBox::Ok);
    return;
  }
  accept();
}

void APSKEncodingDialog::loadDefaultMod() {
  // The idle entry's -1 matches neither test, so the rings stay and the table is just redrawn.
  const int v = defaults_->currentData().toInt();
  if (v == 9) Default16APSK();
  if (v == 10) Default32APSK();
  UpdateTable();
}

void APSKEncodingDialog::loadModulation() {
  const QString path = GetFileToOpen(tr("Load Modulation"), QLatin1String(kRingFilter), this);
  if (path.isEmpty()) return;
  LoadFile(path);
}

bool APSKEncodingDialog::LoadFile(const QString& path) {
  CSVEditor csv;
  if (!csv.ReadInFile(path)) return false;
  std::vector<QStringList> rows;
  // Rows beyond kMaxApskRings are not read, which keeps a file within the limit addRow applies.
  for (int r = 0; r < csv.RowCount() && r < kMaxApskRings; ++r) {
    QStringList cells;
    for (int c = 0; c < 4; ++c) {
      const QVariant v = csv.GetValue(r, c);
      // A row ends at its first missing cell, so RingsFromRows can receive lists shorter than
      // four.
      if (!v.isValid()) break;
      cells << v.toString();
    }
    rows.push_back(cells);
  }
  rings_ = RingsFromRows(rows);
  UpdateTable();
  return true;
}

void APSKEncodingDialog::saveModulation() {
  const QString path = GetFileToSave(tr("Save Modulation"), QLatin1String(kRingFilter), this);
  if (path.isEmpty()) return;
  SaveFile(path);
}

bool APSKEncodingDialog::SaveFile(const QString& path) {
  CSVEditor csv;
  for (int r = 0; r < table_->rowCount(); ++r) {
    // Saves the cell text, so the file carries the precision shown in the table.
    for (int c = 0; c < 4; ++c) csv.SetValue(r, c, SymbolCellText(table_, r, c));
  }
  if (!csv.WriteToFile(path)) {
    ShowMessageBox(this, tr("File Warning"), tr("Unable to save file."));
    return false;
  }
  return true;
}

}  // namespace APSK
