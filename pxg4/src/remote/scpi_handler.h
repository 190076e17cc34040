#pragma once
// The remote-command handler: runs the entry of the parser's current
// command id against the controller. Set entries read their parameter with
// the getter of its type; a parameter that is missing or unreadable is
// recorded (-3, or -2 for a number with an unknown unit) and the entry does
// nothing. Queries reply one field.

#include "remote/scpi.h"

class ScpiController;

void HandleScpiCommand(Scpi& scpi, ScpiController& controller);

// Records why the parser's last getter failed (see above). Returns false so
// that an entry can write `if (!scpi.GetNextParameterInt(v)) return
// ParameterFailed(scpi);`.
bool ParameterFailed(const Scpi& scpi);

// Limits of the instrument controls the queries' MIN and MAX reply.
constexpr double kScpiMinLevel = -120.0;
constexpr double kScpiMaxLevel = 10.0;
constexpr double kScpiMaxStepFrequency = 6e9;
constexpr double kScpiMaxLevelStep = 100.0;
