#include "digital/digital_mod_editors.h"

#include "digital/custom_iq_dialog.h"
#include "digital/symbol_editor.h"

bool EditCustomModulation(QWidget* parent, CustomIQMod& mod) {
  CustomIQDialog dialog(mod, parent);
  if (dialog.exec() == 0) return false;
  mod = dialog.GetMod();
  return true;
}

bool EditBitSequence(QWidget* parent, QString& bits) {
  SymbolEditorDialog dialog(parent);
  dialog.SetData(bits);
  if (dialog.exec() == 0) return false;
  bits = dialog.GetData();
  return true;
}

int EditPulseShapingFilter(QWidget*, std::vector<float>&, int) { return 0; }
