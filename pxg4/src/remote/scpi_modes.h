#pragma once
// The mode switches (one on/off pair per mode that has a page) and the
// trigger type of every page that can wait for a trigger.

#include "remote/scpi.h"

class ScpiController;

// True when `id` belongs to the family (and was handled).
bool HandleModeCommand(Scpi& scpi, ScpiController& controller, int id);
