#include "digital/digital_mod_editors.h"

#include <algorithm>

#include "digital/filter_editors.h"

bool EditCustomModulation(QWidget*, CustomIQMod&) { return false; }

bool EditBitSequence(QWidget*, QString&) { return false; }

int EditPulseShapingFilter(QWidget* parent, std::vector<float>& taps, int oversample) {
  DSP::Vec<float> copy(static_cast<int>(taps.size()));
  std::copy(taps.begin(), taps.end(), copy.ptr());
  PulseShapingFilterEditorDialog dialog(copy, oversample, parent);
  if (dialog.exec() != QDialog::Accepted) return 0;
  const DSP::Vec<float> edited = dialog.GetTaps();
  taps.assign(edited.ptr(), edited.ptr() + edited.Size());
  return 1;
}
