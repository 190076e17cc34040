#pragma once
// The arbitrary-waveform mode without its page: the loaded waveform or
// sequence with its play settings (`ArbState`), the page's play controls
// (`ArbSettings`), the setters' clamps, the loaders of every file kind and
// the preparation of one run (`BuildArbRun`).
//
// Samples and sequences are held immutable and shared: copying a state for a
// run (on the GUI thread) copies two pointers, never up to 1.6 GB of samples,
// and a run can never alter what the page holds. Every loader replaces them
// whole.
//
// How the page and its transmit loop use this:
//   page setter:  ArbSetPeriod(state_, v); write the fields from state_; emit updated();
//   page loader:  r = LoadArbWav(state_, path); if (!r.ok && !r.error.text.isEmpty()) box/log;
//   run (snapshot taken on the GUI thread = {state_, settings_}):
//     ArbRun run = BuildArbRun(snapshot.state, snapshot.settings);
//     NotLoaded: status "No Arb File Loaded", return.   Nothing: return.
//     Pattern:   Configure(f, level - run.referenceLevel, run.sampleRate); StartStreaming;
//                ApplyChannelFilter(run.samples); CalculateAWGN(run.referenceLevel, rate);
//                PlayPattern(run.samples, triggered, packet = true).
//     SequencePattern: as Pattern without the channel filter; when run.leadFrequency
//                is set, SetFrequency(it) before PlayPattern.
//     SequencePasses: Configure/StartStreaming/CalculateAWGN, then per pass (after a
//                trigger when triggered): SubmitTrigger; run.pass in order (Submit ->
//                SubmitIQ(run.samples + start, count), SetFrequency -> SetFrequency),
//                testing `streaming` before each step; FlushAndWait when triggered;
//                check the connection.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dsp/dsp_vec.h"
#include "generators/arb_sequence.h"
#include "generators/finished_waveform.h"
#include "pxk/types.h"

// The page's play controls at their factory values.
struct ArbSettings {
  int triggerType = 0;  // item data of "Trigger Mode": 0 "Continuous", 1 "Single"
  bool autoScale = true;
  double referenceScale = 100.0;  // percent, used while autoScale is off
  bool outputSignalAverage = true;

  bool IsTriggered() const { return triggerType == 1; }
};

constexpr double kArbMinSampleRate = 12500.0;
constexpr double kArbMaxSampleRate = 54e6;
constexpr double kArbMinReferenceScale = 0.01;
constexpr double kArbMaxReferenceScale = 1e6;
constexpr int kArbMaxPeriod = 200000000;

// The loaded waveform or sequence and its play settings. A state holds a
// sequence exactly when it is loaded and its sequence has an entry.
struct ArbState {
  bool loaded = false;
  QString name;  // file name without folder; "Custom" for uploaded samples
  double sampleRate = 50e6;
  int length = 0;  // samples loaded (total of a sequence); at most kMaxArbSamples
  int period = 0;
  int offset = 0;
  int samplesToUse = 0;
  std::shared_ptr<const DSP::Vec32fc> iq;  // aligned; never zero-filled before a load
  std::shared_ptr<const ArbSequenceList> sequence;

  const DSP::Vec32fc& Samples() const;
  const ArbSequenceList& Sequence() const;
  bool HoldsSequence() const { return loaded && sequence && !sequence->IsEmpty(); }

  // Unloaded, with the sample rate kept.
  void Reset();
};

// ---- setters: each clamps, stores and reports a clamp to the error log
// (code -1, the texts below). A value that is not a finite number is refused
// (false, nothing changes, nothing logged: the caller's parser reports it).

// [12500, 54e6]; "Arb sample rate clamped".
bool ArbSetSampleRate(ArbState& s, double rate);
// [0.01, 1e6] percent; "Arb I/Q scale clamped".
bool ArbSetReferenceScale(ArbSettings& s, double percent);
// Below samplesToUse becomes samplesToUse, otherwise above 200,000,000 becomes
// 200,000,000; "Arb period clamped".
void ArbSetPeriod(ArbState& s, int period);
// [0, length] ("Arb sample offset clamped"); then samplesToUse is cut to
// length - offset silently and the period re-clamped as by ArbSetPeriod.
void ArbSetSampleOffset(ArbState& s, int offset);
// Cut to length - offset silently (no lower bound); then the period
// re-clamped as by ArbSetPeriod.
void ArbSetSamplesToUse(ArbState& s, int count);
// Factory values in the page's order: Continuous, 50 MS/s, Auto Scale on,
// 100 %, Output Signal Average on, period/offset/samples to use 0, unloaded.
void ArbPreset(ArbSettings& settings, ArbState& state);

// ---- loaders. On success the whole state is replaced: the file's samples
// (or sequence), `name` the file name, offset 0 and length, period and
// samplesToUse the sample count. On failure the state is unchanged (a
// sequence file that opens but is refused leaves it unloaded). Every loader
// accepts regular files only, refuses more than kMaxArbSamples samples with
// a message, and uses the reader's returned counts (a file cut short loads
// what it holds).

struct ArbLoadResult {
  bool ok = false;
  ArbFileError error;  // empty text: a failure without a message
};

// One I,Q pair per line (C number format, blanks allowed, further fields
// ignored). An empty file or any line that is no pair fails with the line's
// number; blank lines at the end of the file are allowed.
ArbLoadResult LoadArbCSV(ArbState& s, const QString& path);
ArbLoadResult LoadArbBinary16sc(ArbState& s, const QString& path);
ArbLoadResult LoadArbBinary32fc(ArbState& s, const QString& path);
ArbLoadResult LoadArbWav(ArbState& s, const QString& path);
// Also takes the file's sample rate, which must lie in [12500, 54e6].
ArbLoadResult LoadArbMidasBlue(ArbState& s, const QString& path);
ArbLoadResult LoadArbSequence(ArbState& s, const QString& path);
// A remote upload (copied), named "Custom". Refused when it holds a value
// that is not finite or more than kMaxArbSamples samples.
ArbLoadResult LoadArbIQ(ArbState& s, const c32* samples, std::int64_t n);
inline ArbLoadResult LoadArbIQ(ArbState& s, const std::vector<c32>& samples) {
  return LoadArbIQ(s, samples.data(), static_cast<std::int64_t>(samples.size()));
}

// The loader for an item of the page's "Load" box: 1 CSV, 2 16-bit, 3 float,
// 4 MIDAS BLUE, 7 WAV, 8 sequence. Any other value loads nothing (not ok,
// no message).
ArbLoadResult LoadArbFile(ArbState& s, int type, const QString& path);

// ---- one run

// Peak normalisation (largest |I| or |Q| becomes 1; an all-zero block is left
// as it is) with autoScale on, else a gain of referenceScale / 100 (not
// applied when exactly 1).
void ScaleArbSamples(const ArbSettings& settings, c32* samples, int n);
// AveragePowerDBM of the samples with outputSignalAverage on, else 0. Samples
// without power (or none) give 0, so the level stays as set.
double ArbReferenceLevel(const ArbSettings& settings, const c32* samples, int n);

// The finished waveform of a run: the samples scaled (the padded period, or
// the whole sequence), packet playback triggered in "Single" mode, the noise
// for every action and the channel filter for a plain waveform; the level
// offset is minus the reference level (0 unless "Output Signal Average").
// Valid for the three actions that send.
struct ArbRun : FinishedWaveform {
  enum Action {
    NotLoaded,        // nothing loaded: status "No Arb File Loaded", send nothing
    Nothing,          // samples to use <= 0 (or cancelled): send nothing, configure nothing
    Pattern,          // a waveform: channel filter, then the padded period as packets
    SequencePattern,  // a sequence with fewer than two changes, as one pattern
    SequencePasses,   // a sequence with frequency hops, pass by pass
  };
  Action action = NotLoaded;
  std::optional<double> leadFrequency;  // SequencePattern with exactly one change
  std::vector<ArbSequenceStep> pass;    // SequencePasses

  // dB taken off the level.
  double ReferenceLevel() const { return -levelOffsetDb; }
};

// Everything a run sends, from the state and controls taken at its start.
ArbRun BuildArbRun(const ArbState& state, const ArbSettings& settings, const BuildControl& control = {});
