#pragma once
// What the symbol-table editors (constellation, APSK rings, differential
// offsets) share: the table's look and the cell writes that never fire the
// table's change signal.

#include <QString>
#include <QStringList>

class QTableWidget;

// Hidden row numbers, rows 20 pixels high, the given column headings.
void SetUpSymbolTable(QTableWidget* table, const QStringList& headings);
// Sets the row count with the signals blocked; new rows get a right-aligned
// item in every column.
void ResizeSymbolTable(QTableWidget* table, int rows);
// Writes one cell with the table's signals blocked.
void SetSymbolCell(QTableWidget* table, int row, int column, const QString& text);
// The cell's text, empty when it has no item.
QString SymbolCellText(const QTableWidget* table, int row, int column);
// A power of two of at least 2 and at most the largest constellation.
bool IsUsableStateCount(long long count);
