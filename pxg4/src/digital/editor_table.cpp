/*
 * Builds, resizes, writes and reads the cells of the symbol tables. Resizing and writing block the
 * table's signals, so a dialog that listens to itemChanged hears the user's edits and not its own
 * redraws.
 */
#include "digital/editor_table.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QStringList>
#include <QTableWidget>

#include "generators/digital_mod_settings.h"

void SetUpSymbolTable(QTableWidget* table, const QStringList& headings) {
  table->setColumnCount(headings.size());
  table->setHorizontalHeaderLabels(headings);
  table->verticalHeader()->hide();
  table->verticalHeader()->setMinimumSectionSize(1);
  table->verticalHeader()->setDefaultSectionSize(20);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void ResizeSymbolTable(QTableWidget* table, int rows) {
  const QSignalBlocker block(table);
  const int old = table->rowCount();
  table->setRowCount(rows);
  // Only rows beyond the old count need items; when the table shrinks the loop does not run, and
  // Qt deletes the items of the removed rows.
  for (int r = old; r < rows; ++r) {
    for (int c = 0; c < table->columnCount(); ++c) {
      auto* item = new QTableWidgetItem;
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(r, c, item);
    }
  }
}

void SetSymbolCell(QTableWidget* table, int row, int column, const QString& text) {
  const QSignalBlocker block(table);
  QTableWidgetItem* item = table->item(row, column);
  // A cell without an item gets one with the same alignment as those made on resizing.
  if (item == nullptr) {
    item = new QTableWidgetItem;
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, column, item);
  }
  item->setText(text);
}

QString SymbolCellText(const QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item != nullptr ? item->text() : QString();
}

bool IsUsableStateCount(long long count) {
  // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4. The lower
  // bound, tested first, keeps out zero and negative counts.
  return count >= kMinConstellationPoints && count <= kMaxConstellationPoints && (count & (count - 1)) == 0;
}
