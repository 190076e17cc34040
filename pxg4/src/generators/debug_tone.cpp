/*
 * Checks the debug settings, turns them into the fixed plan of a run and supplies its sample
 * blocks. Setters guard single fields, while PlanDebug limits the values again, so a record filled
 * without the setters still gives a plan in range. The tone source then hands out one of two
 * buffers per block, and its phase is the only state carried between calls.
 */
#include "generators/debug_tone.h"

#include <algorithm>
#include <cmath>

#include "dsp/dsp.h"

SetOutcome SetDebugSampleRate(DebugSettings& s, double rate) {
  if (!std::isfinite(rate)) return SetOutcome::Refused;
  s.sampleRate = rate;
  return SetOutcome::Stored;
}

SetOutcome SetDebugRatioPosition(DebugSettings& s, int position) {
  const int p = std::clamp(position, -49, 49);
  s.ratioPosition = p;
  return p == position ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetDebugGainIndex(DebugSettings& s, int index) {
  if (index < 0 || index > 2) return SetOutcome::Refused;
  s.gainIndex = index;
  return SetOutcome::Stored;
}

SetOutcome SetDebugAttenIndex(DebugSettings& s, int index) {
  if (index < 0 || index > 15) return SetOutcome::Refused;
  s.attenIndex = index;
  return SetOutcome::Stored;
}

SetOutcome SetDebugIQScale(DebugSettings& s, double scale) {
  // The scale reaches the device as a float.
  if (!std::isfinite(scale) || std::fabs(scale) > 3.4e38) return SetOutcome::Refused;
  s.iqScale = scale;
  return SetOutcome::Stored;
}

SetOutcome SetDebugPhaseImbalance(DebugSettings& s, double v) {
  if (!std::isfinite(v)) return SetOutcome::Refused;
  s.phaseImbalance = v;
  return SetOutcome::Stored;
}

SetOutcome SetDebugAmplImbalance(DebugSettings& s, double v) {
  if (!std::isfinite(v)) return SetOutcome::Refused;
  s.amplImbalance = v;
  return SetOutcome::Stored;
}

double ClampDebugSampleRate(double rate) {
  if (!std::isfinite(rate)) return kDeviceMaxSampleRate;
  return std::clamp(rate, kDeviceMinSampleRate, kDeviceMaxSampleRate);
}

double DebugRatio(int position) { return std::clamp(position, -49, 49) / 100.0; }

DebugPlan PlanDebug(const DebugSettings& s) {
  DebugPlan p;
  p.sampleRate = ClampDebugSampleRate(s.sampleRate);
  // A hundredth of the rate is 10 ms: 50 MS/s gives 500000 samples.
  p.blockLength = static_cast<int>(TruncCount(p.sampleRate / 100.0));
  p.gainIndex = std::clamp(s.gainIndex, 0, 2);
  p.attenIndex = std::clamp(s.attenIndex, 0, 15);
  p.iqScale = std::isfinite(s.iqScale) ? static_cast<float>(s.iqScale) : 0.5f;
  return p;
}

DebugToneSource::DebugToneSource(int blockLength) : carrier_(std::max(1, blockLength)), tone_(std::max(1, blockLength)) {
  DSP::Set(carrier_.ptr(), c32(1.0f, 0.0f), carrier_.Size());
  DSP::Set(tone_.ptr(), c32(1.0f, 0.0f), tone_.Size());
}

const c32* DebugToneSource::Next(double ratio) {
  // The phase is left alone here, so a later tone resumes where the last one stopped.
  if (!std::isfinite(ratio) || ratio == 0.0) return carrier_.ptr();
  ratio = std::clamp(ratio, kDebugMinRatio, kDebugMaxRatio);
  // A negative offset is the same tone one full cycle per sample higher.
  const double f = ratio < 0.0 ? ratio + 1.0 : ratio;
  // This overwrites the block returned by the previous tone call, so that block must be used up
  // first.
  DSP::ToneDirectAcc_32fc(tone_.ptr(), tone_.Size(), 1.0f, static_cast<float>(f), &phase_);
  return tone_.ptr();
}
