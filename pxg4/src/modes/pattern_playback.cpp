/*
 * Ties a waveform's build and its playback to one run: both ask the same OutputContext whether it
 * is still streaming before they go on.
 */
#include "modes/pattern_playback.h"

BuildControl RunBuildControl(OutputContext& ctx, bool reportProgress) {
  BuildControl control;
  // The hook holds ctx by reference, so the control must not outlive it.
  control.cancelled = [&ctx] { return !ctx.Streaming(); };
  if (reportProgress) control.progress = [&ctx](int percent) { ctx.SetProgress(percent); };
  return control;
}

void PlayModeWaveform(OutputContext& ctx, const ModeWaveform& waveform) {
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
