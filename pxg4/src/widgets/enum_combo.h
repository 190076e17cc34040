#pragma once
// Fills a combo box from an enumeration's word table: the labels in the
// table's order, each with its value as item data. The remote keywords
// read the same table, so the two always offer the same choices.

#include <QComboBox>

#include "dsp/enum_keywords.h"

inline void FillEnumCombo(QComboBox* box, const EnumTable& table) {
  for (const EnumEntry& e : table) box->addItem(QString::fromUtf8(e.label), e.value);
}
