#pragma once
// Debug mode: the device at a chosen rate with forced gain, attenuator and I/Q
// scale, sending the bare carrier or one complex tone whose offset (a fraction
// of the rate) may move while the output runs.

#include "dsp/dsp_vec.h"
#include "generators/mode_common.h"

struct DebugSettings {
  double sampleRate = 50e6;  // S/s as typed; the run clamps it
  int ratioPosition = 0;     // slider, -49..49; the tone sits at position / 100 of the rate
  int gainIndex = 0;         // 0 "-20 dB", 1 "0 dB", 2 "+20 dB"
  int attenIndex = 0;        // 0..15, 2 dB steps
  double iqScale = 0.5;
  // Shown on the page only; nothing sends them.
  double phaseImbalance = 0.0;
  double amplImbalance = 1.0;
};

constexpr double kDebugMinRatio = -0.49;
constexpr double kDebugMaxRatio = 0.49;

// The field keeps what was typed (it has no range); refused when not finite.
SetOutcome SetDebugSampleRate(DebugSettings& s, double rate);
SetOutcome SetDebugRatioPosition(DebugSettings& s, int position);  // clamped to -49..49
SetOutcome SetDebugGainIndex(DebugSettings& s, int index);         // refused outside 0..2
SetOutcome SetDebugAttenIndex(DebugSettings& s, int index);        // refused outside 0..15
SetOutcome SetDebugIQScale(DebugSettings& s, double scale);        // refused when not finite
SetOutcome SetDebugPhaseImbalance(DebugSettings& s, double v);
SetOutcome SetDebugAmplImbalance(DebugSettings& s, double v);

// The rate a run uses: the typed rate within 12.5 kHz..54 MHz.
double ClampDebugSampleRate(double rate);
// Slider position -> fraction of the sample rate (position / 100, clamped).
double DebugRatio(int position);

// What the debug loop configures once per run.
struct DebugPlan {
  double sampleRate = 0.0;
  int blockLength = 0;  // 10 ms of samples
  int gainIndex = 0;
  int attenIndex = 0;
  float iqScale = 0.5f;
};
DebugPlan PlanDebug(const DebugSettings& s);

// The blocks of a run. Owns both buffers (allocated once); Next writes no
// memory it did not own at construction, so the output thread may call it
// for every block. A ratio of 0 gives the constant (1, 0); any other gives a
// unit tone at ratio x rate whose phase continues across blocks and ratio
// changes. A ratio that is not finite counts as 0; others are kept within
// -0.49..0.49.
class DebugToneSource {
 public:
  explicit DebugToneSource(int blockLength);
  DebugToneSource(const DebugToneSource&) = delete;
  DebugToneSource& operator=(const DebugToneSource&) = delete;

  const c32* Next(double ratio);
  int BlockLength() const { return carrier_.Size(); }
  float Phase() const { return phase_; }

 private:
  DSP::Vec<c32> carrier_;
  DSP::Vec<c32> tone_;
  float phase_ = 0.0f;
};
