#pragma once
// The settings of the digital-modulation page over remote control: rates,
// modulation and custom constellation, pulse-shaping filter, bit source.

#include "remote/scpi.h"

class ScpiController;

// True when `id` belongs to the family (and was handled).
bool HandleDigitalCommand(Scpi& scpi, ScpiController& controller, int id);
