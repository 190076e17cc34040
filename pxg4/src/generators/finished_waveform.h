#pragma once
// The record every waveform builder hands to playback, and the hooks every
// builder takes. A transmit loop is then two lines: build the record from its
// settings, give it to the engine's one playback call (OutputContext::Play in
// engine/run.h), which configures the device for it, applies the impairments
// it asks for and plays it until the run ends.
//
// The record lives here, below the engine, so the builders can return it
// without knowing anything about devices or runs.

#include <QString>

#include <functional>

#include "dsp/dsp_vec.h"
#include "pxk/types.h"

// Hooks a builder calls between its stages: cancelled() asks whether the run
// was stopped meanwhile (the builder then returns at once with nothing to
// send); progress(percent) reports long builds. Either may be empty.
struct BuildControl {
  std::function<bool()> cancelled;
  std::function<void(int)> progress;

  bool Cancelled() const { return cancelled && cancelled(); }
  void Progress(int percent) const {
    if (progress) progress(percent);
  }
};

struct FinishedWaveform {
  // How the pattern is played, and so where the trigger markers go:
  //  Continuous  the pattern repeated without a seam, no markers;
  //  Packets     the pattern repeated, a marker at the first sample of every
  //              repetition (short patterns are grouped to 0.5 ms per
  //              submission, each copy still marked);
  //  Triggered   one burst per software trigger, marked at its first sample.
  enum class Playback { Continuous, Packets, Triggered };

  DSP::Vec<c32> samples;
  double sampleRate = 0.0;  // S/s the device is configured with
  // Added to the run's level for the device: the negative of the pattern's
  // average power for the modes whose level is the average power, 0 for the
  // modes whose level is the peak. Also the reference of the noise: the
  // noise is computed for a signal of -levelOffsetDb dB.
  double levelOffsetDb = 0.0;
  Playback playback = Playback::Continuous;
  // Which impairments the playback call applies before playing: the channel
  // filter (once, to these samples) and the noise buffer. The per-block
  // impairments (noise, I/Q inversion) always apply while playing.
  bool channelFilter = false;
  bool noise = false;

  // Outcome of the build. A waveform is sent only when it is valid, not
  // cancelled, has samples and no refusal.
  bool valid = false;
  bool cancelled = false;  // the run ended while building: nothing to say
  // Why nothing is sent, for the user ("nothing sent, because ..."): the
  // playback call reports it through the run's events. Empty for a waveform
  // that is not valid for a reason the builder has logged itself.
  QString refusal;

  bool Ready() const { return valid && !cancelled && refusal.isEmpty() && samples.Size() > 0; }
  bool Triggered() const { return playback == Playback::Triggered; }
  bool Packets() const { return playback == Playback::Packets; }
};

// Packets, or Triggered when `single` (the pages' "Single" trigger setting).
inline FinishedWaveform::Playback PacketPlayback(bool single) {
  return single ? FinishedWaveform::Playback::Triggered : FinishedWaveform::Playback::Packets;
}
