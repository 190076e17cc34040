#pragma once
// The keyword readers of the enumerations: each takes the next parameter
// (consumed even when it is not a word of its table), compares it in any
// case with the table's words and short words, and on a miss records one
// error (-2) with the table's message. A missing parameter records nothing
// here; the caller decides.

#include <QString>

#include "dsp/enum_keywords.h"
#include "remote/scpi.h"

bool GetNextParameterWord(Scpi* scpi, const EnumTable& table, int& value);

bool GetNextParameterImbalanceCorrectionMode(Scpi* scpi, int& value);
bool GetNextParameterModShape(Scpi* scpi, int& value);
bool GetNextParameterSenseRoscillatorSource(Scpi* scpi, int& value);
bool GetNextParameterTriggerType(Scpi* scpi, int& value);
bool GetNextParameterGuardInterval(Scpi* scpi, int& value);
bool GetNextParameterRetriggerType(Scpi* scpi, int& value);
bool GetNextParameterStepSweepType(Scpi* scpi, int& value);
bool GetNextParameterMultiTonePhase(Scpi* scpi, int& value);
bool GetNextParameterDigitalMod(Scpi* scpi, int& value);
bool GetNextParameterFilterType(Scpi* scpi, int& value);
bool GetNextParameterPNSequence(Scpi* scpi, int& value);
bool GetNextParameterWLANBandwidth(Scpi* scpi, int& value);
bool GetNextParameterWLANCoding(Scpi* scpi, int& value);

// A text of "0" and "1" characters (empty allowed); anything else records
// -2 "Invalid bit sequence. Must be all 0's and 1's".
bool GetNextBitSequence(Scpi* scpi, QString& bits);
