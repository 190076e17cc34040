#pragma once
// Arb sequences: an ordered list of entries (blocks of I/Q samples played a
// number of times, runs of one constant value, frequency changes between
// them), their ".seq" file, the flattened form a run plays and the plan of
// one pass (sample pieces and frequency hops in stream order).
//
// The ".seq" file: "PSEQ", uint32 version 1, then records back to back, all
// little-endian whatever the host: uint32 tag, string name, then
//   160 I/Q data:  string fileName, uint32 N, int32 repetitions, N x (f32 I, f32 Q)
//   161 constant:  f32 I, f32 Q, int32 length
//   162 frequency: f64 Hz
// A string is a uint32 byte count and that many UTF-8 bytes (no terminator;
// a zero byte inside ends the text).

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dsp/dsp_vec.h"
#include "pxk/types.h"

// A sequence longer than this is refused everywhere: it is also the most a
// played waveform may hold (1.6 GB of samples).
constexpr std::int64_t kMaxArbSamples = 200000000;

// Process-wide, never reset: 0, 1, 2, ... one number per call (any thread).
int GetNextSequenceID();

enum ArbSequenceKind : int {
  ArbSeqIQData = 0,
  ArbSeqConstant = 1,
  ArbSeqFrequencyChange = 2,
};

// Record tags of the file.
constexpr std::uint32_t ARB_SEQ_CHUNK_IQ = 160;
constexpr std::uint32_t ARB_SEQ_CHUNK_CONSTANT = 161;
constexpr std::uint32_t ARB_SEQ_CHUNK_FREQ = 162;

// One entry; only the fields of its kind mean anything.
struct ArbSequence {
  int kind = ArbSeqIQData;
  int id = GetNextSequenceID();
  QString name;
  double frequency = 1e9;  // Hz
  float i = 0.0f;
  float q = 0.0f;
  int length = 0;  // constant's samples
  QString fileName;
  std::vector<c32> iq;
  int repetitions = 1;

  // Samples this entry adds to the flattened sequence (64-bit; a negative
  // count adds nothing).
  std::int64_t SampleCount() const;
};

// What a load or save could not do, for the caller's message box (or the
// error log while the program runs hidden). An empty text means the failure
// is reported by the result alone.
struct ArbFileError {
  QString title;
  QString text;
};

// The flattened sequence: samples, and (index, Hz) pairs in ascending index
// order; a change takes effect at the sample with its index.
struct ArbSequencePlayback {
  DSP::Vec32fc samples;
  std::vector<std::pair<int, double>> changes;
};

// The ordered list that owns its entries; its order is the playback order.
class ArbSequenceList {
 public:
  ArbSequenceList() = default;
  ArbSequenceList(const ArbSequenceList& other);
  ArbSequenceList& operator=(const ArbSequenceList& other);
  ArbSequenceList(ArbSequenceList&&) noexcept = default;
  ArbSequenceList& operator=(ArbSequenceList&&) noexcept = default;
  ~ArbSequenceList() = default;

  void Clear();
  int Size() const { return static_cast<int>(entries_.size()); }
  bool IsEmpty() const { return entries_.empty(); }
  ArbSequence* At(int index) { return entries_[static_cast<std::size_t>(index)].get(); }
  const ArbSequence* At(int index) const { return entries_[static_cast<std::size_t>(index)].get(); }
  // The list takes ownership; returns the entry.
  ArbSequence* Append(std::unique_ptr<ArbSequence> entry);
  // The first entry with the id, or null.
  ArbSequence* Find(int id);
  const ArbSequence* Find(int id) const;
  // Deletes the first entry with the id; false when there is none.
  bool Remove(int id);

  // Samples of the flattened sequence, 64-bit.
  std::int64_t GetSamplesInSequence() const;
  int GetFrequencyChanges() const;
  // Seconds: samples / rate plus 200 microseconds per frequency change.
  double GetSequenceDuration(double sampleRate) const;

  // Flattens the list. False, with both outputs empty, when the sequence
  // holds more than kMaxArbSamples samples.
  bool SequenceToPlayback(ArbSequencePlayback& out) const;

  // Replaces the list with the file's entries; true on success. On failure
  // the list is empty unless the file could not be opened at all (then it
  // is unchanged and `error` stays empty, as for a path that names no
  // regular file). Wrong magic or version, truncated records, negative
  // counts and totals over kMaxArbSamples fail with a text in `error`.
  bool LoadArbSequence(const QString& path, ArbFileError* error = nullptr);

  // Writes the entries named by `ids`, in that order (ids without an entry
  // are skipped). The file is replaced only once all of it is written, so a
  // failed save leaves the previous file as it was. False when the file
  // could not be written.
  bool SaveArbSequence(const QString& path, const std::vector<int>& ids) const;

 private:
  std::vector<std::unique_ptr<ArbSequence>> entries_;
};

// ---- editor rules

// The editor's views clamp silently to these.
constexpr int kArbSeqMinRepetitions = 1;
constexpr int kArbSeqMaxRepetitions = 10000;
constexpr int kArbSeqMinConstantLength = 1;
constexpr int kArbSeqMaxConstantLength = 1000000000;
constexpr double kArbSeqMinFrequency = 100e3;
constexpr double kArbSeqMaxFrequency = 20e9;

// Why the list cannot be saved, or an empty text: more than kMaxArbSamples
// samples ("Invalid Sequence Size"), or exactly one frequency change
// ("Invalid Sequence").
ArbFileError CheckSequenceForSave(const ArbSequenceList& list);

// All samples of a file for an I/Q-data entry, by the item data of the
// editor's "Load" box: 1 CSV (one I,Q pair per line), 2 16-bit, 3 float,
// 4 MIDAS BLUE (rate not used), 7 WAV. False, with `out` unchanged, when the
// path names no regular file or the file does not open as that kind, or
// with a text in `error` when it holds more than kMaxArbSamples samples.
bool ReadSequenceEntryFile(int type, const QString& path, std::vector<c32>& out, ArbFileError* error = nullptr);

// One step of a pass over a flattened sequence with frequency changes:
// submit samples [start, start + count) or set the frequency.
struct ArbSequenceStep {
  enum Kind { Submit, SetFrequency };
  Kind kind = Submit;
  int start = 0;
  int count = 0;
  double frequency = 0.0;
};

// Samples per submitted piece at the rate: 10 ms, at least 1.
int ArbSequenceChunkSize(double sampleRate);

// One pass: the samples before each change in pieces of at most
// ArbSequenceChunkSize(rate), the change, ..., then the rest of the
// samples. Every change lands exactly at its sample index.
std::vector<ArbSequenceStep> PlanSequencePass(const ArbSequencePlayback& playback, double sampleRate);
