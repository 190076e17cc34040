#pragma once
// The arbitrary-waveform and streaming pages over remote control: their
// settings, the file loaders (names resolved by scpi_files.h), samples
// uploaded as text, and the streaming file list.

#include "remote/scpi.h"

class ScpiController;

// True when `id` belongs to the family (and was handled).
bool HandleArbCommand(Scpi& scpi, ScpiController& controller, int id);
