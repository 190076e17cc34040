#include "dsp/custom_range.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>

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
