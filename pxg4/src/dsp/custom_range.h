#pragma once
// Sets of integer indices written as ranges: "1,2,3", "1:5" (inclusive),
// "0:5:15" (with a step), combined with commas; blanks are ignored. The
// parsed list is ascending without duplicates.

#include <QString>

#include <vector>

// The text of a range and the list it gives (empty for an invalid text).
struct CustomRange {
  QString text;
  std::vector<int> values;
};

// Most values one text may expand to; a longer text is invalid.
constexpr long long kMaxRangeValues = 1000000;

// Parses `text` into `values` (cleared first). False, with `values` empty,
// for an invalid text; an empty text is valid and gives an empty list.
bool RangeToVector(const QString& text, std::vector<int>& values);
CustomRange CreateCustomRange(const QString& text);
