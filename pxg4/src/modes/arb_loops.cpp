#include "modes/arb_loops.h"

namespace {

GeneratorSettings RunSettings(const OutputContext& ctx, double sampleRate, double referenceLevel) {
  GeneratorSettings gs;
  gs.frequency = ctx.Snapshot().frequency;
  gs.level = ctx.Snapshot().level - referenceLevel;
  gs.sampleRate = sampleRate;
  return gs;
}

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
  if (run.triggered) ctx.Device().FlushAndWait();
  return ctx.CheckConnection();
}

}  // namespace

void ArbThread(OutputContext& ctx, const ArbState& state, const ArbSettings& settings) {
  ArbRun run = BuildArbRun(state, settings);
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
  // Building a long waveform takes a while; a stop asked meanwhile ends here.
  if (!ctx.Streaming()) return;
  ctx.Configure(RunSettings(ctx, run.sampleRate, run.referenceLevel));
  ctx.StartStreaming();
  const int n = run.samples.Size();
  ctx.ApplyChannelFilter(run.samples.ptr(), n);
  ctx.CalculateAWGN(run.referenceLevel, run.sampleRate);
  ctx.PlayPattern(run.samples.ptr(), n, run.triggered, true);
}

void ArbSequenceThread(OutputContext& ctx, const ArbRun& run) {
  if (!ctx.Streaming() || run.samples.Size() < 1) return;
  ctx.Configure(RunSettings(ctx, run.sampleRate, run.referenceLevel));
  ctx.StartStreaming();
  ctx.CalculateAWGN(run.referenceLevel, run.sampleRate);
  if (run.action == ArbRun::SequencePattern) {
    if (run.leadFrequency) ctx.SetFrequency(*run.leadFrequency);
    ctx.PlayPattern(run.samples.ptr(), run.samples.Size(), run.triggered, true);
    return;
  }
  if (run.action != ArbRun::SequencePasses) return;
  bool active = false;
  while (ctx.Streaming()) {
    if (run.triggered) {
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
  GeneratorSettings gs = RunSettings(ctx, settings.sampleRate, 0.0);
  ctx.Configure(gs);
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
