/*
 * Lets a build poll the run's state, then configures the device and plays the result if the run is
 * still going.
 */
#include "modes/play_mode_waveform.h"

BuildControl RunBuildControl(OutputContext& ctx) {
  BuildControl control;
  control.cancelled = [&ctx] { return !ctx.Streaming(); };
  return control;
}

void PlayModeWaveform(OutputContext& ctx, const ModeWaveform& waveform) {
  // An empty pattern also ends here, before Configure touches the device.
  if (!waveform.valid || waveform.cancelled || waveform.samples.Size() <= 0) return;
  if (!ctx.Streaming()) return;
  GeneratorSettings gs;
  gs.frequency = ctx.Snapshot().frequency;
  gs.level = waveform.level;
  gs.sampleRate = waveform.sampleRate;
  ctx.Configure(gs);
  ctx.StartStreaming();
  ctx.PlayPattern(waveform.samples.ptr(), waveform.samples.Size(), waveform.triggered, waveform.packet);
}
