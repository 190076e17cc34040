#pragma once
// What the transmit loops that play a finished pattern share: the hooks a
// builder calls (stop requests, progress) and the hand-over of its waveform
// to the device (Configure, then playback until the run ends).

#include "engine/run.h"
#include "generators/mode_common.h"

// Hooks for a builder running on the output thread: cancelled once the run
// was asked to end; progress goes to the progress dialog only when
// `reportProgress` (the loop shows and hides the dialog itself).
BuildControl RunBuildControl(OutputContext& ctx, bool reportProgress);

// Configures the device with the run's centre frequency, the waveform's
// level and rate, then plays the waveform until the run ends. A waveform the
// builder marked invalid (nothing to send, already logged) or a run that was
// stopped meanwhile sends nothing and leaves the device alone.
void PlayModeWaveform(OutputContext& ctx, const ModeWaveform& waveform);
