/*
 * Edits a list of integer offsets through a three-column table. The vector offsets_ holds the
 * truth and the table is only its view: the row buttons change the vector and redraw, while a
 * user's cell edit fires itemChanged, which reads the offset column back into the vector and
 * redraws. Cell writes made by the redraw run with the table's signals blocked, so a redraw does
 * not set off another read-back.
 */
#include "digital/diff_encoding_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "digital/editor_table.h"
#include "generators/modulation_editors.h"
#include "widgets/file_dialogs.h"
#include "widgets/small_widgets.h"

DiffEncodingDialog::DiffEncodingDialog(const std::vector<int>& offsets, QWidget* parent)
    : QDialog(parent), offsets_(offsets) {
  setWindowTitle(tr("Differential Encoding"));
  resize(600, 600);

  table_ = new BasicTableWidget(0, 3, this);
  SetUpSymbolTable(table_, {tr("Symbol"), tr("Data"), tr("Offset")});

  auto makeButton = [this](const QString& text) {
    auto* b = new QPushButton(text, this);
    // Inside a QDialog a push button is auto-default, so Return pressed in a table cell could
    // otherwise click one.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* add = makeButton(tr("Add Row"));
  QPushButton* remove = makeButton(tr("Remove Row"));
  QPushButton* accept = makeButton(tr("Accept"));

  auto* column = new QVBoxLayout;
  column->addWidget(add);
  column->addWidget(remove);
  column->addSpacing(25);
  column->addWidget(accept);
  column->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addLayout(column);

  connect(table_, &QTableWidget::itemChanged, this, &DiffEncodingDialog::tableUpdated);
  connect(add, &QPushButton::clicked, this, &DiffEncodingDialog::addRow);
  connect(remove, &QPushButton::clicked, this, &DiffEncodingDialog::removeRow);
  connect(accept, &QPushButton::clicked, this, &DiffEncodingDialog::finalCheck);
  UpdateTable();
}

void DiffEncodingDialog::UpdateTable() {
  const int m = static_cast<int>(offsets_.size());
  ResizeSymbolTable(table_, m);
  // With no offsets there are no rows to label, so the bit width is not asked for.
  if (m == 0) return;
  const int bits = DataBitsForRows(m);
  for (int k = 0; k < m; ++k) {
    SetSymbolCell(table_, k, 0, QString::asprintf("%d", k));
    SetSymbolCell(table_, k, 1, SymbolDataText(k, bits));
    SetSymbolCell(table_, k, 2, QString::asprintf("%d", offsets_[static_cast<std::size_t>(k)]));
  }
}

void DiffEncodingDialog::ValidateTable() {
  for (int k = 0; k < table_->rowCount() && k < static_cast<int>(offsets_.size()); ++k) {
    bool ok = false;
    // Text that is no whole number, such as "1.5", leaves ok false; the old offset stays and the
    // redraw below puts it back. Edits to the symbol or data column are overwritten the same way.
    const long long v = SymbolCellText(table_, k, 2).trimmed().toLongLong(&ok);
    if (ok) offsets_[static_cast<std::size_t>(k)] = ClampDiffOffset(v);
  }
  UpdateTable();
}

void DiffEncodingDialog::tableUpdated(QTableWidgetItem*) { ValidateTable(); }

void DiffEncodingDialog::addRow() {
  // The table never grows past what the transmit side accepts.
  if (offsets_.size() >= static_cast<std::size_t>(kMaxFileStates)) return;
  // A new row repeats the last offset, so {1, 3} becomes {1, 3, 3}; the first row of an empty list
  // starts at 0.
  offsets_.push_back(offsets_.empty() ? 0 : offsets_.back());
  UpdateTable();
}

void DiffEncodingDialog::removeRow() {
  if (!offsets_.empty()) offsets_.pop_back();
  UpdateTable();
}

void DiffEncodingDialog::finalCheck() {
  // Rows are added one at a time, so counts such as 3 occur while editing; they are refused only
  // here, and the dialog stays open.
  if (!IsUsableStateCount(static_cast<long long>(offsets_.size()))) {
    ShowMessageBox(this, tr("Invalid Number of States"), tr("The number of symbol states should be a power of two."));
    return;
  }
  accept();
}
