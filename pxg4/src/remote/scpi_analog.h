#pragma once
// The settings of the AM, FM, pulse, multitone, step-sweep, ramp-sweep and
// AWGN pages over remote control.

#include "remote/scpi.h"

class ScpiController;

// True when `id` belongs to the family (and was handled).
bool HandleAnalogCommand(Scpi& scpi, ScpiController& controller, int id);
