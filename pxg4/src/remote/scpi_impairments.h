#pragma once
// The ":OUTPut" family beyond the RF and modulation switches: the imbalance
// correction preference and every setting of the impairments panel,
// including the channel-filter taps.

#include "remote/scpi.h"

class ScpiController;

// True when `id` belongs to the family (and was handled).
bool HandleImpairmentCommand(Scpi& scpi, ScpiController& controller, int id);
