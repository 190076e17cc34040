/*
 * Wraps each modal editor in one call that copies the caller's value in, runs the dialog and
 * writes the result back only on acceptance, so a cancelled dialog leaves the caller's object
 * untouched.
 */
#include "digital/digital_mod_editors.h"

#include <algorithm>

#include "digital/custom_iq_dialog.h"
#include "digital/filter_editors.h"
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

int EditPulseShapingFilter(QWidget* parent, std::vector<float>& taps, int oversample) {
  // The dialog takes a DSP::Vec while the caller keeps a std::vector, so the taps are copied
  // across here and back again after acceptance.
  DSP::Vec<float> copy(static_cast<int>(taps.size()));
  std::copy(taps.begin(), taps.end(), copy.ptr());
  PulseShapingFilterEditorDialog dialog(copy, oversample, parent);
  if (dialog.exec() != QDialog::Accepted) return 0;
  const DSP::Vec<float> edited = dialog.GetTaps();
  taps.assign(edited.ptr(), edited.ptr() + edited.Size());
  return 1;
}
