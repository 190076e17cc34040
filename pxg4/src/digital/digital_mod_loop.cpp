#include "digital/digital_mod_loop.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "generators/digital_mod.h"

TransmitLoop MakeDigitalModLoop(const DigitalModSettings& settings) {
  return [s = settings](OutputContext& ctx) { DigitalModThread(ctx, s); };
}

void DigitalModThread(OutputContext& ctx, const DigitalModSettings& s) {
  if (IsFSKModulation(s.modulation)) {
    FSKThread(ctx, s);
    return;
  }
  ModPattern p = BuildDigitalModPattern(s, ctx.BuildHooks());
  ctx.Play(p);
}

void FSKThread(OutputContext& ctx, const DigitalModSettings& s) {
  ModPattern p = BuildFskPattern(s, ctx.BuildHooks());
  if (s.triggerMode == DigitalModTriggerSingle) {
    ctx.Play(p);
    return;
  }

  // Continuous: the rotation between repetitions comes from the clean
  // pattern and the imbalance and channel filter act after it (the
  // repeater), so every seam stays free of phase steps. The record leaves
  // the channel filter to the repeater.
  if (!ctx.Prepare(p)) return;
  ctx.SetWaveformActive();
  const int block = std::max(1, static_cast<int>(p.sampleRate / 100.0));
  FskRepeater repeater;
  if (!repeater.Init(std::move(p.samples), block, ctx.Impairments())) {
    ctx.Refuse(QStringLiteral("Pattern of continuous FSK exceeds the limit of %1 samples").arg(kMaxPatternSamples));
    return;
  }
  std::vector<c32> send(static_cast<std::size_t>(block));
  StreamFskRepetitions(ctx, repeater, block, send.data());
}

void StreamFskRepetitions(OutputContext& ctx, FskRepeater& repeater, int block, c32* send) {
  const int length = repeater.Length();
  while (ctx.Streaming()) {
    ctx.Device().SubmitTrigger();
    for (int pos = 0; pos < length; pos += block) {
      if (!ctx.Streaming()) return;
      const int count = std::min(block, length - pos);
      repeater.Read(pos, count, send);
      ctx.SubmitIQ(send, count);
    }
    repeater.Advance();
    if (!ctx.CheckConnection()) return;
  }
}
