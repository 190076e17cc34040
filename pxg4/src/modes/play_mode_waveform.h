#pragma once
// The common tail of the transmit loops whose waveform is built in one go
// (AM, FM, pulse): configure the device for the built pattern, then play it
// until the run ends.

#include "engine/run.h"
#include "generators/mode_common.h"

// A BuildControl whose cancelled() is true once the run was asked to end, so
// a long build stops early.
BuildControl RunBuildControl(OutputContext& ctx);

// Sends nothing when the waveform is not valid (the builder logged why) or
// the run already ended; otherwise Configure with the run's frequency and the
// waveform's rate and level, then PlayPattern as the waveform asks.
void PlayModeWaveform(OutputContext& ctx, const ModeWaveform& waveform);
