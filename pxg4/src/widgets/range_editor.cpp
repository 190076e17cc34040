/*
 * Turns the typed range text into a list of integers and shows whether it parsed. Finished edits
 * and SetRange both end in editChanged, which refreshes the list, the validity mark and the
 * listeners in that order. The context menu adds a help dialog of sample inputs.
 */
#include "widgets/range_editor.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QVBoxLayout>

#include <memory>

RangeEditor::RangeEditor(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignLeft);
  connect(this, &QLineEdit::editingFinished, this, &RangeEditor::editChanged);
  // Without this policy Qt would show the standard menu itself and never emit
  // customContextMenuRequested.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &RangeEditor::showContextMenu);
}

void RangeEditor::SetRange(const QString& text) {
  setText(text);
  // setText does not emit editingFinished, so the parse has to be started here.
  editChanged();
}

CustomRange RangeEditor::GetRange() const { return CustomRange{text(), values_}; }

void RangeEditor::editChanged() {
  const bool valid = RangeToVector(text(), values_);
  // This property is the only record of validity: IsValid reads it back, and gives false before
  // the first parse.
  setProperty("ValidRange", valid);
  // A style sheet of its own, even an empty comment, makes Qt apply the
  // application's sheet again, so the rule on ValidRange is re-evaluated.
  setStyleSheet(QStringLiteral("/* /"));
  emit rangeChanged();
}

void RangeEditor::showContextMenu(const QPoint& pos) {
  // The caller owns the menu Qt creates here, so it is deleted once exec returns.
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  menu->addSeparator();
  menu->addAction(tr("Help"), this, &RangeEditor::showRangeEditorHelp);
  menu->exec(mapToGlobal(pos));
}

void RangeEditor::showRangeEditorHelp() {
  RangeEditorHelp help(this);
  help.exec();
}

RangeEditorHelp::RangeEditorHelp(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("OFDM Range Editor Help"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Below are examples of valid inputs to the range editor."), this));
  layout->addWidget(new QLabel(QStringLiteral(" "), this));
  auto* grid = new QGridLayout;
  static const char* const kRows[][3] = {
      {"Input", "Interpretation", "Description"},
      {"1,2,3,4,5", "1,2,3,4,5", "Comma separated list"},
      {"1:5", "1,2,3,4,5", "Range using semi-colon"},
      {"0:5:15", "0,5,10,15", "Range using semi-colon and custom step amount"},
      {"-5:-3,-2:2:2,5", "-5,-4,-3,-2,0,2,5", "Combining several ranges"},
      {"0,-2:2", "-2,-1,0,1,2", "Duplicates are removed"},
  };
  // The bounds repeat the size of kRows, headings included; a new example row needs a higher
  // limit.
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 3; ++c) grid->addWidget(new QLabel(QString::fromLatin1(kRows[r][c]), this), r, c);
  }
  layout->addLayout(grid);
}
