#pragma once
// The settings of the WLAN pages over remote control: one family table of
// settings, each with its id on every page that has it.

#include "remote/scpi.h"

class ScpiController;

// True when `id` belongs to the family (and was handled).
bool HandleWlanCommand(Scpi& scpi, ScpiController& controller, int id);
