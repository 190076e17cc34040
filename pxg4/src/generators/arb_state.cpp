/*
 * Holds the arb playback state within its limits, fills it from files or memory, and builds from
 * it the samples a run plays. The loaders check their input aside and install it last, so a
 * failure keeps the previous waveform, except that a sequence file refused with a text unloads the
 * state. Samples and sequence exclude each other. The setters work in the order offset, samples to
 * use, period, because each bounds the next. BuildArbRun works on copies, scaling first and
 * measuring the level afterwards.
 */
#include "generators/arb_state.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/dsp.h"
#include "dsp/error_queue.h"
#include "dsp/iq_file_reader.h"
#include "dsp/midas_blue_reader.h"
#include "dsp/signal_utils.h"
#include "dsp/wav_reader.h"
#include "generators/user_file.h"

// ---------------------------------------------------------------- state

const DSP::Vec32fc& ArbState::Samples() const {
  static const DSP::Vec32fc kNone;
  return iq ? *iq : kNone;
}

const ArbSequenceList& ArbState::Sequence() const {
  static const ArbSequenceList kNone;
  return sequence ? *sequence : kNone;
}

// The sample rate is left alone and outlives the unload. The pointers are only released here, so
// another holder of the same data keeps it.
void ArbState::Reset() {
  loaded = false;
  name.clear();
  length = 0;
  period = 0;
  offset = 0;
  samplesToUse = 0;
  iq.reset();
  sequence.reset();
}

// -------------------------------------------------------------- setters

namespace {

void ClampPeriod(ArbState& s, int period) {
  int v = period;
  // The lower bound is tested first and wins over the upper one, as a period may not cut into the
  // samples it plays. With 1000 samples to use, a period of 400 becomes 1000.
  if (v < s.samplesToUse) {
    v = s.samplesToUse;
  } else if (v > kArbMaxPeriod) {
    v = kArbMaxPeriod;
  }
  if (v != period) SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Arb period clamped"));
  s.period = v;
}

}  // namespace

bool ArbSetSampleRate(ArbState& s, double rate) {
  // The clamp would hand NaN through, so values that are not finite are refused before it and the
  // old rate stays.
  if (!std::isfinite(rate)) return false;
  const double v = std::clamp(rate, kArbMinSampleRate, kArbMaxSampleRate);
  if (v != rate) SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Arb sample rate clamped"));
  s.sampleRate = v;
  return true;
}

bool ArbSetReferenceScale(ArbSettings& s, double percent) {
  if (!std::isfinite(percent)) return false;
  const double v = std::clamp(percent, kArbMinReferenceScale, kArbMaxReferenceScale);
  if (v != percent) SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Arb I/Q scale clamped"));
  s.referenceScale = v;
  return true;
}

void ArbSetPeriod(ArbState& s, int period) { ClampPeriod(s, period); }

void ArbSetSampleOffset(ArbState& s, int offset) {
  const int v = std::clamp(offset, 0, std::max(s.length, 0));
  if (v != offset) SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Arb sample offset clamped"));
  s.offset = v;
  // A larger offset shrinks the count but a smaller one does not grow it back: with length 1000,
  // offset 300 leaves 700, and returning to 0 keeps 700. The period follows last because this
  // count is its lower bound.
  s.samplesToUse = std::min(s.samplesToUse, s.length - s.offset);
  ClampPeriod(s, s.period);
}

void ArbSetSamplesToUse(ArbState& s, int count) {
  // Limited from above only: length 1000 and offset 900 turn 500 into 100. A count of zero or less
  // is stored, and BuildArbRun then has nothing to play.
  s.samplesToUse = std::min(count, s.length - s.offset);
  ClampPeriod(s, s.period);
}

void ArbPreset(ArbSettings& settings, ArbState& state) {
  settings.triggerType = 0;
  ArbSetSampleRate(state, 50e6);
  settings.autoScale = true;
  ArbSetReferenceScale(settings, 100.0);
  settings.outputSignalAverage = true;
  ArbSetPeriod(state, 0);
  ArbSetSampleOffset(state, 0);
  ArbSetSamplesToUse(state, 0);
  // Last, so that the waveform goes as well; the rate set above survives because Reset does not
  // touch it.
  state.Reset();
}

// -------------------------------------------------------------- loaders

namespace {

constexpr int kReadBlock = 1 << 20;

ArbLoadResult Failed(const QString& title = QString(), const QString& text = QString()) {
  ArbLoadResult r;
  r.error = ArbFileError{title, text};
  return r;
}

ArbLoadResult TooLarge() {
  return Failed(QStringLiteral("Error"), QStringLiteral("The file holds more than %L1 samples, more than can be loaded.")
                                             .arg(kMaxArbSamples));
}

// Selects the whole waveform: offset 0, with length, period and samples to use all n. The size is
// taken before the move, and dropping the sequence leaves one kind of content.
void Install(ArbState& s, const QString& name, DSP::Vec32fc&& samples) {
  const int n = samples.Size();
  s.loaded = true;
  s.name = name;
  s.offset = 0;
  s.length = n;
  s.period = n;
  s.samplesToUse = n;
  s.iq = std::make_shared<const DSP::Vec32fc>(std::move(samples));
  s.sequence.reset();
}

// Reads the reader's samples up to its count, trusting only what each read
// returns: a file that ends early gives what it holds.
enum class ReadAll { Ok, Empty, TooLarge };

ReadAll ReadAllSamples(IQFileReader& reader, DSP::Vec32fc& out, std::int64_t& count) {
  count = reader.SampleCount();
  if (count <= 0) return ReadAll::Empty;
  if (count > kMaxArbSamples) return ReadAll::TooLarge;
  // Read straight into the waveform's own memory, which is not zero-filled
  // first: the samples are the only copy made.
  out = DSP::Vec32fc(static_cast<int>(count));
  std::int64_t got = 0;
  while (got < count) {
    const int want = static_cast<int>(std::min<std::int64_t>(kReadBlock, count - got));
    const std::int64_t n = reader.GetIQ(out.ptr() + got, want);
    if (n <= 0) break;
    got += std::min<std::int64_t>(n, want);
  }
  if (got < count) out.Resize(static_cast<int>(got));
  return got > 0 ? ReadAll::Ok : ReadAll::Empty;
}

// Nothing in the state changes before Install, so the old waveform stays in place, and in memory,
// while the new one is read.
ArbLoadResult LoadWithReader(ArbState& s, IQFileReader& reader, const QString& path) {
  if (!IsRegularFile(path) || !reader.Open(path)) return Failed();
  DSP::Vec32fc samples;
  std::int64_t count = 0;
  switch (ReadAllSamples(reader, samples, count)) {
    case ReadAll::Empty: return Failed();
    case ReadAll::TooLarge: return TooLarge();
    case ReadAll::Ok: break;
  }
  Install(s, FileNameOf(path), std::move(samples));
  ArbLoadResult r;
  r.ok = true;
  return r;
}

// Splits the file into lines without holding more than one block of text.
class LineSource {
 public:
  explicit LineSource(QFile& file) : file_(file) {}

  // The next line without its end; false at the end of the file or on a
  // read error (error() tells them apart).
  bool Next(const char*& begin, const char*& end) {
    // Refills until a newline turns up or the file ends. The pointers handed out lead into the
    // buffer and hold only until the next call, since Refill moves the text.
    for (;;) {
      const char* base = buffer_.data();
      const char* nl = static_cast<const char*>(std::memchr(base + pos_, '\n', held_ - pos_));
      if (nl != nullptr) {
        begin = base + pos_;
        end = nl;
        pos_ = static_cast<std::size_t>(nl - base) + 1;
        return true;
      }
      if (atEnd_) {
        // Text ending in a newline yields no extra empty line, while a last line without one is
        // still handed out.
        if (pos_ == held_) return false;
        begin = base + pos_;
        end = base + held_;
        pos_ = held_;
        return true;
      }
      Refill();
    }
  }
  bool error() const { return error_; }

 private:
  // Moves the unread tail to the front and reads another block behind it, growing the buffer so
  // that a line longer than a block still fits: a tail of 100 bytes raises it from 1048576 to
  // 1048676.
  void Refill() {
    std::memmove(buffer_.data(), buffer_.data() + pos_, held_ - pos_);
    held_ -= pos_;
    pos_ = 0;
    if (buffer_.size() - held_ < kBlock) buffer_.resize(held_ + kBlock);
    const qint64 got = file_.read(buffer_.data() + held_, kBlock);
    // An error also ends the input, so text already held still goes out as a line first; the
    // caller has to ask error() once Next returns false.
    if (got < 0) error_ = true;
    if (got <= 0) {
      atEnd_ = true;
      return;
    }
    held_ += static_cast<std::size_t>(got);
  }

  static constexpr std::size_t kBlock = 1 << 20;
  QFile& file_;
  std::vector<char> buffer_ = std::vector<char>(kBlock);
  std::size_t held_ = 0;
  std::size_t pos_ = 0;
  bool atEnd_ = false;
  bool error_ = false;
};

bool IsBlankLine(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\v' && *p != '\f') return false;
  }
  return true;
}

// A third field is not looked at: 0.5,-0.25,7 gives the sample (0.5, -0.25). The output is written
// only when both numbers parse.
bool ParsePair(const char* begin, const char* end, c32& sample) {
  const char* comma = static_cast<const char*>(std::memchr(begin, ',', static_cast<std::size_t>(end - begin)));
  if (comma == nullptr) return false;
  const char* second = comma + 1;
  const char* secondEnd = static_cast<const char*>(std::memchr(second, ',', static_cast<std::size_t>(end - second)));
  if (secondEnd == nullptr) secondEnd = end;
  float i = 0;
  float q = 0;
  if (!IQFileDetail::ParseFloatField(begin, comma, i) || !IQFileDetail::ParseFloatField(second, secondEnd, q)) {
    return false;
  }
  sample = c32(i, q);
  return true;
}

ArbLoadResult BadLine(std::int64_t line) {
  return Failed(QStringLiteral("Error"), QStringLiteral("Line %1 of the file is not an I,Q pair of numbers.").arg(line));
}

}  // namespace

ArbLoadResult LoadArbCSV(ArbState& s, const QString& path) {
  if (!IsRegularFile(path)) return Failed();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Failed();

  LineSource lines(file);
  std::vector<c32> samples;
  std::int64_t line = 0;
  std::int64_t firstBlank = 0;  // a blank line counts only when more data follows it
  const char* begin = nullptr;
  const char* end = nullptr;
  while (lines.Next(begin, end)) {
    ++line;
    // Skips a UTF-8 byte order mark, which would otherwise be taken as part of the first number.
    if (line == 1 && end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
    if (IsBlankLine(begin, end)) {
      if (firstBlank == 0) firstBlank = line;
      continue;
    }
    if (firstBlank != 0) return BadLine(firstBlank);
    c32 sample;
    if (!ParsePair(begin, end, sample)) return BadLine(line);
    if (static_cast<std::int64_t>(samples.size()) == kMaxArbSamples) return TooLarge();
    samples.push_back(sample);
  }
  if (lines.error()) {
    return Failed(QStringLiteral("Error"), QStringLiteral("Unable to read the file after line %1.").arg(line));
  }
  if (samples.empty()) return Failed(QStringLiteral("Error"), QStringLiteral("The file holds no samples."));
  DSP::Vec32fc loaded(static_cast<int>(samples.size()));
  DSP::Copy(samples.data(), loaded.ptr(), loaded.Size());
  // Assigning a new vector gives the memory back before the install; clear() would keep the
  // capacity.
  samples = std::vector<c32>();
  Install(s, FileNameOf(path), std::move(loaded));
  ArbLoadResult r;
  r.ok = true;
  return r;
}

ArbLoadResult LoadArbBinary16sc(ArbState& s, const QString& path) {
  BinaryFile16sc reader;
  return LoadWithReader(s, reader, path);
}

ArbLoadResult LoadArbBinary32fc(ArbState& s, const QString& path) {
  BinaryFile32fc reader;
  return LoadWithReader(s, reader, path);
}

ArbLoadResult LoadArbWav(ArbState& s, const QString& path) {
  WavReader reader;
  return LoadWithReader(s, reader, path);
}

ArbLoadResult LoadArbMidasBlue(ArbState& s, const QString& path) {
  const QString title = QStringLiteral("Error");
  MidasBlueReader reader;
  if (!IsRegularFile(path) || reader.Open(QFile::encodeName(path).constData()) != 0) {
    return Failed(title, QStringLiteral("Unable to open Midas Blue file"));
  }
  const double rate = reader.SampleRate();
  // The negated form also refuses NaN. A rate out of range fails the load here, where
  // ArbSetSampleRate would clamp it.
  if (!(rate >= kArbMinSampleRate && rate <= kArbMaxSampleRate)) {
    return Failed(title, QStringLiteral("Invalid sample rate"));
  }
  const std::int64_t count = reader.SampleCount();
  if (count <= 0) return Failed(title, QStringLiteral("Invalid sample count"));
  if (count > kMaxArbSamples) return TooLarge();
  if (reader.FormatCode() != 'F' && reader.FormatCode() != 'I') {
    return Failed(title, QStringLiteral("Unsupported Midas Blue sample format"));
  }
  DSP::Vec32fc samples(static_cast<int>(count));
  std::int64_t got = 0;
  while (got < count) {
    const long want = static_cast<long>(std::min<std::int64_t>(kReadBlock, count - got));
    const std::int64_t n = reader.GetIQ(reinterpret_cast<float*>(samples.ptr() + got), static_cast<long>(got), want);
    if (n <= 0) break;
    got += std::min<std::int64_t>(n, want);
  }
  if (got <= 0) return Failed(title, QStringLiteral("Invalid sample count"));
  if (got < count) samples.Resize(static_cast<int>(got));
  Install(s, FileNameOf(path), std::move(samples));
  s.sampleRate = rate;
  ArbLoadResult r;
  r.ok = true;
  return r;
}

ArbLoadResult LoadArbSequence(ArbState& s, const QString& path) {
  auto list = std::make_shared<ArbSequenceList>();
  ArbLoadResult r;
  if (!list->LoadArbSequence(path, &r.error)) {
    // A file that opened but was refused has already replaced what was
    // loaded, as loading a sequence starts from an unloaded state.
    if (!r.error.text.isEmpty()) s.Reset();
    return r;
  }
  // Fits an int, as the loader refuses totals over kMaxArbSamples. A sequence of no samples still
  // loads and then plays nothing.
  const int total = static_cast<int>(list->GetSamplesInSequence());
  s.Reset();
  s.loaded = true;
  s.name = FileNameOf(path);
  s.length = total;
  s.period = total;
  s.samplesToUse = total;
  s.sequence = std::move(list);
  r.ok = true;
  return r;
}

ArbLoadResult LoadArbIQ(ArbState& s, const c32* samples, std::int64_t n) {
  if (n > kMaxArbSamples) return TooLarge();
  if (n < 0 || (n > 0 && samples == nullptr)) return Failed();
  // All values are checked before anything is copied, so one bad sample refuses the array and
  // leaves the state alone.
  for (std::int64_t k = 0; k < n; ++k) {
    if (!std::isfinite(samples[k].real()) || !std::isfinite(samples[k].imag())) {
      return Failed(QStringLiteral("Error"), QStringLiteral("Invalid sample value"));
    }
  }
  DSP::Vec32fc copy(static_cast<int>(n));
  DSP::Copy(samples, copy.ptr(), copy.Size());
  Install(s, QStringLiteral("Custom"), std::move(copy));
  ArbLoadResult r;
  r.ok = true;
  return r;
}

ArbLoadResult LoadArbFile(ArbState& s, int type, const QString& path) {
  switch (type) {
    case 1: return LoadArbCSV(s, path);
    case 2: return LoadArbBinary16sc(s, path);
    case 3: return LoadArbBinary32fc(s, path);
    case 4: return LoadArbMidasBlue(s, path);
    case 7: return LoadArbWav(s, path);
    case 8: return LoadArbSequence(s, path);
    default: return Failed();
  }
}

// ------------------------------------------------------------------ run

void ScaleArbSamples(const ArbSettings& settings, c32* samples, int n) {
  if (samples == nullptr || n <= 0) return;
  float* f = reinterpret_cast<float*>(samples);
  if (settings.autoScale) {
    const float peak = DSP::MaxAbs(f, 2 * n);
    if (peak != 0.0f) DSP::MulC(f, 1.0f / peak, f, 2 * n);
    return;
  }
  const double g = settings.referenceScale / 100.0;
  if (g != 1.0) DSP::MulC(f, static_cast<float>(g), f, 2 * n);
}

double ArbReferenceLevel(const ArbSettings& settings, const c32* samples, int n) {
  if (!settings.outputSignalAverage || samples == nullptr || n <= 0) return 0.0;
  const double a = AveragePowerDBM(samples, n);
  return std::isfinite(a) ? a : 0.0;
}

ArbRun BuildArbRun(const ArbState& state, const ArbSettings& settings, const BuildControl& control) {
  ArbRun run;
  run.sampleRate = state.sampleRate;
  run.playback = PacketPlayback(settings.IsTriggered());
  run.noise = true;
  if (!state.loaded) return run;
  run.action = ArbRun::Nothing;
  if (state.samplesToUse <= 0) return run;
  if (control.Cancelled()) {
    run.cancelled = true;
    return run;
  }

  if (state.HoldsSequence()) {
    // A sequence plays whole: offset and period do not apply, and samplesToUse only had to be
    // above zero.
    ArbSequencePlayback playback;
    if (!state.Sequence().SequenceToPlayback(playback) || playback.samples.Size() < 1) return run;
    const int n = playback.samples.Size();
    ScaleArbSamples(settings, playback.samples.ptr(), n);
    // Measured after scaling, and negated: an average of -3 gives an offset of +3 dB.
    run.levelOffsetDb = -ArbReferenceLevel(settings, playback.samples.ptr(), n);
    // A single change has no second frequency to alternate with, so it is handed on as the lead
    // frequency of one pattern. Two or more need a planned pass, made before the move below takes
    // the samples it counts.
    if (playback.changes.size() < 2) {
      run.action = ArbRun::SequencePattern;
      if (playback.changes.size() == 1) run.leadFrequency = playback.changes.front().second;
    } else {
      run.action = ArbRun::SequencePasses;
      run.pass = PlanSequencePass(playback, state.sampleRate);
    }
    run.samples = std::move(playback.samples);
    run.valid = true;
    return run;
  }

  const DSP::Vec32fc& src = state.Samples();
  // The window is checked again against the real block: 1000 samples, offset 900 and 500 to use
  // give 100.
  const std::int64_t available = static_cast<std::int64_t>(src.Size()) - state.offset;
  const int use = static_cast<int>(std::min<std::int64_t>(state.samplesToUse, std::max<std::int64_t>(available, 0)));
  if (state.offset < 0 || use <= 0) return run;
  const int total = std::max(use, state.period);
  run.samples = DSP::Vec32fc(total);
  DSP::Copy(src.ptr() + state.offset, run.samples.ptr(), use);
  // The rest of the period is filled with zeros: 100 samples in a period of 250 get 150 of them.
  DSP::Zero(run.samples.ptr() + use, total - use);
  // Only the used samples are passed on, so the padding does not pull the average down. Scaling
  // the copy keeps the shared waveform unscaled for the next run.
  ScaleArbSamples(settings, run.samples.ptr(), use);
  run.levelOffsetDb = -ArbReferenceLevel(settings, run.samples.ptr(), use);
  run.action = ArbRun::Pattern;
  run.channelFilter = true;
  run.valid = true;
  return run;
}
