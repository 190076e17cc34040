#pragma once
// The dialogs the digital-modulation page opens from its "Define ..."
// buttons. Each works on a copy of the page's object and returns whether the
// user accepted; the page then passes the result through the settings
// record's checks (SetCustomMod, SetDataSequence, SetCustomTaps).

#include <QString>

#include <vector>

#include "dsp/custom_iq_state.h"

class QWidget;

// The constellation editor on `mod`; true when accepted.
bool EditCustomModulation(QWidget* parent, CustomIQMod& mod);
// The bit-sequence editor on `bits`; true when accepted.
bool EditBitSequence(QWidget* parent, QString& bits);
// The pulse-shaping filter editor on `taps` at `oversample` samples per
// symbol; 1 when accepted (taps may then be empty), 0 otherwise.
int EditPulseShapingFilter(QWidget* parent, std::vector<float>& taps, int oversample);
