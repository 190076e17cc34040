#include "modes/arb_loops.h"

namespace {

// Pass after pass until the run ends. False when the run must end.
bool PlayPass(OutputContext& ctx, const ArbRun& run) {
  ctx.Device().SubmitTrigger();
  for (const ArbSequenceStep& step : run.pass) {
    if (!ctx.Streaming()) return false;
    if (step.kind == ArbSequenceStep::SetFrequency) {
      ctx.SetFrequency(step.frequency);
      continue;
    }
    ctx.SubmitIQ(run.samples.ptr() + step.start, step.count);
    // A pass may last seconds: a failed transfer ends it at the next piece.
    if (!ctx.CheckConnection()) return false;
  }
  if (run.Triggered()) ctx.Device().FlushAndWait();
  return ctx.CheckConnection();
}

}  // namespace

void ArbThread(OutputContext& ctx, const ArbState& state, const ArbSettings& settings) {
  ArbRun run = BuildArbRun(state, settings, ctx.BuildHooks());
  switch (run.action) {
    case ArbRun::NotLoaded:
      ctx.StatusText(QStringLiteral("No Arb File Loaded"));
      return;
    case ArbRun::Nothing:
      return;
    case ArbRun::SequencePattern:
    case ArbRun::SequencePasses:
      ArbSequenceThread(ctx, run);
      return;
    case ArbRun::Pattern:
      break;
  }
  // Building a long waveform takes a while; a stop asked meanwhile sends
  // nothing.
  ctx.Play(run);
}

void ArbSequenceThread(OutputContext& ctx, ArbRun& run) {
  if (!ctx.Prepare(run)) return;
  if (run.action == ArbRun::SequencePattern) {
    if (run.leadFrequency) ctx.SetFrequency(*run.leadFrequency);
    ctx.PlayPattern(run);
    return;
  }
  if (run.action != ArbRun::SequencePasses) return;
  bool active = false;
  if (run.Triggered()) {
    // Running while it waits for a press, as triggered playback is: a
    // client's "*OPC?" would otherwise wait for the press the client can
    // only send after it.
    ctx.SetWaveformActive();
    active = true;
  }
  while (ctx.Streaming()) {
    if (run.Triggered()) {
      while (!ctx.ConsumeTrigger())
        if (!ctx.WaitWhileStreaming(16)) return;
    }
    if (!PlayPass(ctx, run)) return;
    if (!active) {
      ctx.SetWaveformActive();
      active = true;
    }
  }
}

void ArbStreamingThread(OutputContext& ctx, const std::vector<StreamingFileInfo>& files,
                        const StreamingSettings& settings) {
  if (files.empty()) return;
  StreamingSource source(files, settings.sampleRate, settings.iqScale);
  if (!source.Start()) {
    ctx.StreamingStopped();
    return;
  }
  GeneratorSettings gs;
  gs.frequency = ctx.Snapshot().frequency;
  gs.level = ctx.Snapshot().level;
  gs.sampleRate = settings.sampleRate;
  if (!ctx.Configure(gs)) {
    ctx.StreamingStopped();
    return;
  }
  ctx.StartStreaming();
  ctx.CalculateAWGN(0.0, settings.sampleRate);
  bool active = false;
  while (ctx.Streaming()) {
    const StreamingBlock block = source.Next();
    if (block.count == 0) break;
    ctx.SubmitIQ(block.samples, block.count);
    if (!ctx.CheckConnection()) break;
    if (!active) {
      ctx.SetWaveformActive();
      active = true;
    }
    ctx.StreamingPosition(block.position);
  }
  ctx.StreamingStopped();
}
