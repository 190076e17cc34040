/*
 * Fills a combo box from a fixed word table and reports refused values as ErrInvalidParameter.
 */
#include "modes/page_helpers.h"

#include "dsp/error_queue.h"
#include "widgets/enum_combo.h"

void AddModShapeItems(QComboBox* box) { FillEnumCombo(box, kModShapeWords); }

void LogRefusedSetting(const QString& what) {
  SysErr::AddSystemError(ErrInvalidParameter, what + QStringLiteral(" is not a finite number"));
}
