#include "digital/digital_mod_editors.h"

bool EditCustomModulation(QWidget*, CustomIQMod&) { return false; }

bool EditBitSequence(QWidget*, QString&) { return false; }

int EditPulseShapingFilter(QWidget*, std::vector<float>&, int) { return 0; }
