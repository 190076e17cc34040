#include "widgets/range_editor.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// Expands one item's parts; false for an invalid item. `budget` is what is
// left of kMaxRangeValues and shrinks by what is appended.
bool ExpandItem(const QStringList& parts, std::vector<int>& values, std::int64_t& budget) {
  std::int64_t n[3] = {0, 0, 0};
  for (int i = 0; i < parts.size(); ++i) {
    bool ok = false;
    n[i] = parts[i].toInt(&ok, 10);
    if (!ok) return false;
  }
  std::int64_t first = n[0];
  std::int64_t step = 1;
  std::int64_t last = n[0];
  if (parts.size() == 2) {
    last = n[1];
  } else if (parts.size() == 3) {
    step = n[1];
    last = n[2];
    if (step <= 0) return false;
  }
  if (last < first) return true;
  // All in 64 bits: a range ending at the largest int neither wraps nor
  // runs forever, and its size is known before anything is stored.
  const std::int64_t count = (last - first) / step + 1;
  if (count > budget) return false;
  budget -= count;
  for (std::int64_t v = first; v <= last; v += step) values.push_back(static_cast<int>(v));
  return true;
}

}  // namespace

bool RangeToVector(const QString& text, std::vector<int>& values) {
  values.clear();
  std::int64_t budget = kMaxRangeValues;
  bool valid = true;
  for (QString item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    item.remove(QLatin1Char(' '));
    if (item.isEmpty()) continue;
    const QStringList parts = item.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() > 3 || !ExpandItem(parts, values, budget)) {
      valid = false;
      break;
    }
  }
  if (!valid) {
    values.clear();
    return false;
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return true;
}

CustomRange CreateCustomRange(const QString& text) {
  CustomRange range;
  range.text = text;
  RangeToVector(text, range.values);
  return range;
}

RangeEditor::RangeEditor(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignLeft);
  connect(this, &QLineEdit::editingFinished, this, &RangeEditor::editChanged);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &RangeEditor::showContextMenu);
}

void RangeEditor::SetRange(const QString& text) {
  setText(text);
  editChanged();
}

CustomRange RangeEditor::GetRange() const { return CustomRange{text(), values_}; }

void RangeEditor::editChanged() {
  const bool valid = RangeToVector(text(), values_);
  setProperty("ValidRange", valid);
  // A style sheet of its own, even an empty comment, makes Qt apply the
  // application's sheet again, so the rule on ValidRange is re-evaluated.
  setStyleSheet(QStringLiteral("/* /"));
  emit rangeChanged();
}

void RangeEditor::showContextMenu(const QPoint& pos) {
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
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 3; ++c) grid->addWidget(new QLabel(QString::fromLatin1(kRows[r][c]), this), r, c);
  }
  layout->addLayout(grid);
}
