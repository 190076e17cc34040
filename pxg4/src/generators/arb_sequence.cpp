/*
 * Keeps an ordered list of signal entries, stores it as a file of tagged records and prepares it
 * for playing. Loading collects entries aside until the last record proves good; saving uses a
 * writer whose first failure sticks. For playback the list is flattened into one sample block plus
 * (index, Hz) pairs, which the pass planner cuts into short pieces with frequency steps between
 * them. The size limit, the allocation and the flattening loop all rely on SampleCount and must
 * stay in agreement with it.
 */
#include "generators/arb_sequence.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "dsp/dsp.h"
#include "dsp/iq_file_reader.h"
#include "dsp/midas_blue_reader.h"
#include "dsp/wav_reader.h"
#include "generators/user_file.h"

// Sample arrays go between memory and file as they are; the tags and
// counts are encoded explicitly.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "sequence files assume a little-endian host");
// Blocks are read and written as count * 8 bytes and handled as count * 2 floats, so padding in
// c32 would break both.
static_assert(sizeof(c32) == 8, "a sample is two adjacent floats");

// Relaxed order is enough because only the uniqueness of the number matters; no other data is
// published through the counter.
int GetNextSequenceID() {
  static std::atomic<int> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t ArbSequence::SampleCount() const {
  switch (kind) {
    case ArbSeqIQData:
      // Widened before multiplying: 10000 repetitions of 1000000 samples make 10^10, far beyond an
      // int.
      return repetitions > 0 ? static_cast<std::int64_t>(repetitions) * static_cast<std::int64_t>(iq.size()) : 0;
    case ArbSeqConstant: return length > 0 ? length : 0;
    default: return 0;
  }
}

// ------------------------------------------------------------------ list

ArbSequenceList::ArbSequenceList(const ArbSequenceList& other) { *this = other; }

ArbSequenceList& ArbSequenceList::operator=(const ArbSequenceList& other) {
  if (this == &other) return *this;
  Clear();
  entries_.reserve(other.entries_.size());
  // Copying an entry copies its id instead of drawing a new one, so the same id finds the matching
  // entry in both lists.
  for (const auto& e : other.entries_) entries_.push_back(std::make_unique<ArbSequence>(*e));
  return *this;
}

void ArbSequenceList::Clear() { entries_.clear(); }

ArbSequence* ArbSequenceList::Append(std::unique_ptr<ArbSequence> entry) {
  entries_.push_back(std::move(entry));
  // The vector holds pointers, so this address stays good while the list grows; it dies with the
  // entry, as in Remove or Clear.
  return entries_.back().get();
}

ArbSequence* ArbSequenceList::Find(int id) {
  for (auto& e : entries_) {
    if (e->id == id) return e.get();
  }
  return nullptr;
}

const ArbSequence* ArbSequenceList::Find(int id) const {
  for (const auto& e : entries_) {
    if (e->id == id) return e.get();
  }
  return nullptr;
}

bool ArbSequenceList::Remove(int id) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const auto& e) { return e->id == id; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::int64_t ArbSequenceList::GetSamplesInSequence() const {
  std::int64_t total = 0;
  for (const auto& e : entries_) total += e->SampleCount();
  return total;
}

int ArbSequenceList::GetFrequencyChanges() const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [](const auto& e) { return e->kind == ArbSeqFrequencyChange; }));
}

double ArbSequenceList::GetSequenceDuration(double sampleRate) const {
  return static_cast<double>(GetSamplesInSequence()) / sampleRate + 0.0002 * GetFrequencyChanges();
}

bool ArbSequenceList::SequenceToPlayback(ArbSequencePlayback& out) const {
  out.samples = DSP::Vec32fc();
  out.changes.clear();
  const std::int64_t total = GetSamplesInSequence();
  // Tested before the cast below: up to 200000000 samples fit an int, while the 64-bit total of a
  // list may not.
  if (total > kMaxArbSamples) return false;
  // Every sample is written below; the vector is not zero-filled first.
  out.samples = DSP::Vec32fc(static_cast<int>(total));
  c32* dst = out.samples.ptr();
  int at = 0;
  // Each branch has to write exactly what SampleCount counted, since the block was sized from it.
  // A constant of 100, a change to 2 GHz and 50 samples played twice give 200 samples and the
  // change (100, 2e9).
  for (const auto& e : entries_) {
    if (e->kind == ArbSeqIQData) {
      const int n = static_cast<int>(e->iq.size());
      // Testing n in the loop condition ends an empty block at once, whatever its repetitions.
      for (int r = 0; r < e->repetitions && n > 0; ++r) {
        DSP::Copy(e->iq.data(), dst + at, n);
        at += n;
      }
    } else if (e->kind == ArbSeqConstant) {
      if (e->length > 0) {
        DSP::Set(dst + at, c32(e->i, e->q), e->length);
        at += e->length;
      }
    } else if (e->kind == ArbSeqFrequencyChange) {
      // A change takes no sample, so neighbouring changes share an index, and one at the end of
      // the list gets the index just past the last sample.
      out.changes.emplace_back(at, e->frequency);
    }
  }
  return true;
}

// ------------------------------------------------------------ reading

namespace {

// Reads the file front to back and never further than it reaches: every
// count taken from it is checked against the bytes that are left before
// anything is allocated for it.
class BoundedReader {
 public:
  explicit BoundedReader(QFile& file) : file_(file), left_(file.size()) {}

  std::int64_t Left() const { return left_; }

  bool Bytes(void* dst, std::int64_t n) {
    if (n < 0 || n > left_) return false;
    if (n == 0) return true;
    if (file_.read(static_cast<char*>(dst), n) != n) return false;
    left_ -= n;
    return true;
  }
  bool U32(std::uint32_t& v) {
    unsigned char b[4];
    if (!Bytes(b, 4)) return false;
    v = qFromLittleEndian<quint32>(b);
    return true;
  }
  bool I32(std::int32_t& v) {
    std::uint32_t u = 0;
    if (!U32(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  bool F32(float& v) {
    std::uint32_t u = 0;
    if (!U32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  bool F64(double& v) {
    unsigned char b[8];
    if (!Bytes(b, 8)) return false;
    const quint64 u = qFromLittleEndian<quint64>(b);
    std::memcpy(&v, &u, 8);
    return true;
  }

 private:
  QFile& file_;
  std::int64_t left_;
};

// One string field; returns its byte count, or -1 when the file ends first.
std::int64_t ReadString(BoundedReader& in, QString& text) {
  std::uint32_t n = 0;
  // The length is compared with the bytes left before the buffer is allocated, so a corrupt count
  // cannot claim more memory than the file has bytes; the last test keeps the cast to int in
  // range.
  if (!in.U32(n) || n > in.Left() || n > 0x7FFFFFFFu) return -1;
  QByteArray bytes(static_cast<int>(n), Qt::Uninitialized);
  if (!in.Bytes(bytes.data(), n)) return -1;
  const int zero = bytes.indexOf('\0');
  // Only the text is cut here. All n bytes have been consumed, so the next field still starts in
  // the right place.
  if (zero >= 0) bytes.truncate(zero);
  text = QString::fromUtf8(bytes);
  return n;
}

enum class RecordResult { Ok, Truncated, Negative, NotFinite, TooLarge };

// Fills a fresh entry from one tagged record. A failed record leaves the running total as it was,
// and the caller drops the half-filled entry.
RecordResult ReadRecord(BoundedReader& in, ArbSequence& e, std::int64_t& total) {
  std::uint32_t tag = 0;
  if (!in.U32(tag)) return RecordResult::Truncated;
  if (tag == ARB_SEQ_CHUNK_IQ) {
    e.kind = ArbSeqIQData;
    std::uint32_t n = 0;
    std::int32_t reps = 0;
    if (ReadString(in, e.name) < 0 || ReadString(in, e.fileName) < 0 || !in.U32(n) || !in.I32(reps)) {
      return RecordResult::Truncated;
    }
    if (reps < 0) return RecordResult::Negative;
    // 1000 samples need 8000 bytes still to come; without this test resize would trust the count
    // in the file.
    if (static_cast<std::int64_t>(n) * 8 > in.Left()) return RecordResult::Truncated;
    // The total never exceeds the limit, so the difference is not negative. After 150000000
    // samples, 10000000 x 6 is more than the 50000000 left and is refused. Zero repetitions pass,
    // as they add nothing.
    if (reps > 0 && static_cast<std::int64_t>(n) * reps > kMaxArbSamples - total) return RecordResult::TooLarge;
    e.repetitions = reps;
    e.iq.resize(n);
    if (!in.Bytes(e.iq.data(), static_cast<std::int64_t>(n) * 8)) return RecordResult::Truncated;
    IQFileDetail::ZeroNonFinite(reinterpret_cast<float*>(e.iq.data()), static_cast<std::int64_t>(n) * 2);
  } else if (tag == ARB_SEQ_CHUNK_CONSTANT) {
    e.kind = ArbSeqConstant;
    std::int32_t length = 0;
    if (ReadString(in, e.name) < 0 || !in.F32(e.i) || !in.F32(e.q) || !in.I32(length)) {
      return RecordResult::Truncated;
    }
    if (length < 0) return RecordResult::Negative;
    if (!std::isfinite(e.i) || !std::isfinite(e.q)) return RecordResult::NotFinite;
    if (length > kMaxArbSamples - total) return RecordResult::TooLarge;
    e.length = length;
  } else if (tag == ARB_SEQ_CHUNK_FREQ) {
    e.kind = ArbSeqFrequencyChange;
    if (ReadString(in, e.name) < 0 || !in.F64(e.frequency)) return RecordResult::Truncated;
    if (!std::isfinite(e.frequency)) return RecordResult::NotFinite;
  }
  // Any other tag: the format has no length to skip the record by, so it
  // stays an empty I/Q entry and the next four bytes are the next tag.
  total += e.SampleCount();
  return RecordResult::Ok;
}

void SetError(ArbFileError* error, const QString& title, const QString& text) {
  if (error != nullptr) *error = ArbFileError{title, text};
}

}  // namespace

bool ArbSequenceList::LoadArbSequence(const QString& path, ArbFileError* error) {
  if (error != nullptr) *error = ArbFileError{};
  if (!IsRegularFile(path)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;

  Clear();
  BoundedReader in(file);
  char magic[4];
  std::uint32_t version = 0;
  if (!in.Bytes(magic, 4) || std::memcmp(magic, "PSEQ", 4) != 0 || !in.U32(version) || version != 1) {
    SetError(error, QStringLiteral("Invalid File"), QStringLiteral("Invalid file format."));
    return false;
  }

  std::vector<std::unique_ptr<ArbSequence>> entries;
  std::int64_t total = 0;
  // Each good record consumes at least its four tag bytes, so the loop ends. One to three stray
  // bytes count as a truncated record; a file with only the header loads as an empty list.
  while (in.Left() > 0) {
    auto entry = std::make_unique<ArbSequence>();
    const RecordResult r = ReadRecord(in, *entry, total);
    const int number = static_cast<int>(entries.size()) + 1;
    switch (r) {
      case RecordResult::Ok: break;
      case RecordResult::Truncated:
        SetError(error, QStringLiteral("Invalid File"),
                 QStringLiteral("The file ends inside record %1.").arg(number));
        return false;
      case RecordResult::Negative:
        SetError(error, QStringLiteral("Invalid File"),
                 QStringLiteral("Record %1 holds a negative count.").arg(number));
        return false;
      case RecordResult::NotFinite:
        SetError(error, QStringLiteral("Invalid File"),
                 QStringLiteral("Record %1 holds a value that is not a number.").arg(number));
        return false;
      case RecordResult::TooLarge:
        SetError(error, QStringLiteral("Invalid Sequence Size"), QStringLiteral("Total sequence size too large."));
        return false;
    }
    entries.push_back(std::move(entry));
  }
  // Taken over only after the last record proved good; an early return lets the collected entries
  // go and leaves the list cleared.
  entries_ = std::move(entries);
  return true;
}

// ------------------------------------------------------------ writing

namespace {

// Little-endian output with a sticky failure: after one short write the later calls do nothing, so
// a single ok() at the end covers the whole file.
class Writer {
 public:
  explicit Writer(QIODevice& out) : out_(out) {}
  bool ok() const { return ok_; }

  void Bytes(const void* src, std::int64_t n) {
    if (ok_ && n > 0) ok_ = out_.write(static_cast<const char*>(src), n) == n;
  }
  void U32(std::uint32_t v) {
    unsigned char b[4];
    qToLittleEndian<quint32>(v, b);
    Bytes(b, 4);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
  }
  void F64(double v) {
    quint64 u;
    std::memcpy(&u, &v, 8);
    unsigned char b[8];
    qToLittleEndian<quint64>(u, b);
    Bytes(b, 8);
  }

 private:
  QIODevice& out_;
  bool ok_ = true;
};

// One string field; returns its byte count.
std::int64_t WriteString(Writer& out, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  out.U32(static_cast<std::uint32_t>(bytes.size()));
  out.Bytes(bytes.constData(), bytes.size());
  return bytes.size();
}

// The field order has to mirror ReadRecord. A repeated block is stored once with its count, and an
// entry of another kind leaves no bytes.
void WriteRecord(Writer& out, const ArbSequence& e) {
  switch (e.kind) {
    case ArbSeqIQData:
      out.U32(ARB_SEQ_CHUNK_IQ);
      WriteString(out, e.name);
      WriteString(out, e.fileName);
      out.U32(static_cast<std::uint32_t>(e.iq.size()));
      out.I32(e.repetitions);
      out.Bytes(e.iq.data(), static_cast<std::int64_t>(e.iq.size()) * 8);
      break;
    case ArbSeqConstant:
      out.U32(ARB_SEQ_CHUNK_CONSTANT);
      WriteString(out, e.name);
      out.F32(e.i);
      out.F32(e.q);
      out.I32(e.length);
      break;
    case ArbSeqFrequencyChange:
      out.U32(ARB_SEQ_CHUNK_FREQ);
      WriteString(out, e.name);
      out.F64(e.frequency);
      break;
    default: break;
  }
}

}  // namespace

bool ArbSequenceList::SaveArbSequence(const QString& path, const std::vector<int>& ids) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  Writer out(file);
  out.Bytes("PSEQ", 4);
  out.U32(1);
  for (int id : ids) {
    const ArbSequence* e = Find(id);
    if (e != nullptr) WriteRecord(out, *e);
  }
  if (!out.ok()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// --------------------------------------------------------- editor rules

ArbFileError CheckSequenceForSave(const ArbSequenceList& list) {
  if (list.GetSamplesInSequence() > kMaxArbSamples) {
    return {QStringLiteral("Invalid Sequence Size"), QStringLiteral("Total sequence size too large.")};
  }
  // SaveArbSequence does not apply this rule itself, so the caller has to ask first. None, or two
  // and more changes, pass.
  if (list.GetFrequencyChanges() == 1) {
    return {QStringLiteral("Invalid Sequence"),
            QStringLiteral("Invalid number of frequency changes. Cannot be exactly 1 frequency change.")};
  }
  return {};
}

namespace {

bool TooManyForEntry(std::int64_t count, ArbFileError* error) {
  if (count <= kMaxArbSamples) return false;
  SetError(error, QStringLiteral("Error"),
           QStringLiteral("The file holds more than %L1 samples, more than can be loaded.").arg(kMaxArbSamples));
  return true;
}

}  // namespace

bool ReadSequenceEntryFile(int type, const QString& path, std::vector<c32>& out, ArbFileError* error) {
  if (error != nullptr) *error = ArbFileError{};
  if (!IsRegularFile(path)) return false;
  constexpr int kBlock = 1 << 20;
  // This reader has its own interface: it takes an explicit start sample and reports success from
  // Open as 0, so it cannot share the loop further down.
  if (type == 4) {
    MidasBlueReader blue;
    if (blue.Open(QFile::encodeName(path).constData()) != 0) return false;
    const std::int64_t count = std::max<std::int64_t>(blue.SampleCount(), 0);
    if (TooManyForEntry(count, error)) return false;
    std::vector<c32> samples(static_cast<std::size_t>(count));
    std::int64_t got = 0;
    while (got < count) {
      const long want = static_cast<long>(std::min<std::int64_t>(kBlock, count - got));
      const std::int64_t n = blue.GetIQ(reinterpret_cast<float*>(samples.data() + got), static_cast<long>(got), want);
      // A file that ends before its announced count is accepted with what it holds; the resize
      // below drops the unread tail.
      if (n <= 0) break;
      got += std::min<std::int64_t>(n, want);
    }
    samples.resize(static_cast<std::size_t>(got));
    out = std::move(samples);
    return true;
  }
  std::unique_ptr<IQFileReader> reader;
  switch (type) {
    case 1: reader = std::make_unique<CSVFileReader>(); break;
    case 2: reader = std::make_unique<BinaryFile16sc>(); break;
    case 3: reader = std::make_unique<BinaryFile32fc>(); break;
    case 7: reader = std::make_unique<WavReader>(); break;
    default: return false;
  }
  if (!reader->Open(path)) return false;
  const std::int64_t count = std::max<std::int64_t>(reader->SampleCount(), 0);
  if (TooManyForEntry(count, error)) return false;
  std::vector<c32> samples(static_cast<std::size_t>(count));
  std::int64_t got = 0;
  // 2500000 samples arrive as two full blocks of 1048576 and one of 402848.
  while (got < count) {
    const int want = static_cast<int>(std::min<std::int64_t>(kBlock, count - got));
    const std::int64_t n = reader->GetIQ(samples.data() + got, want);
    if (n <= 0) break;
    got += std::min<std::int64_t>(n, want);
  }
  samples.resize(static_cast<std::size_t>(got));
  out = std::move(samples);
  return true;
}

// --------------------------------------------------------------- passes

int ArbSequenceChunkSize(double sampleRate) {
  // Written as a negation so that NaN also gives 1. Below 100 S/s the division would truncate to 0
  // and the planner's loop would never advance.
  if (!(sampleRate >= 100.0)) return 1;
  // 50 MS/s gives 500000 samples. The cap is applied before the cast, where a huge or infinite
  // rate would not fit an int.
  return static_cast<int>(std::min(sampleRate / 100.0, static_cast<double>(kMaxArbSamples)));
}

// Example at 1000 S/s, so pieces of 10, with 25 samples and a change at 12: submit 0 to 9, submit
// 10 and 11, set the frequency, submit 12 to 21, submit 22 to 24.
std::vector<ArbSequenceStep> PlanSequencePass(const ArbSequencePlayback& playback, double sampleRate) {
  const int chunk = ArbSequenceChunkSize(sampleRate);
  const int total = playback.samples.Size();
  std::vector<ArbSequenceStep> steps;
  auto submit = [&](int from, int to) {
    for (int p = from; p < to; p += chunk) {
      ArbSequenceStep s;
      s.start = p;
      s.count = std::min(chunk, to - p);
      steps.push_back(s);
    }
  };
  int p = 0;
  for (const auto& change : playback.changes) {
    // The lower bound p keeps the plan from stepping back, the upper one keeps it within the
    // samples. A repeated index gives an empty range, so two frequency steps follow each other.
    const int index = std::clamp(change.first, p, total);
    submit(p, index);
    p = index;
    ArbSequenceStep s;
    s.kind = ArbSequenceStep::SetFrequency;
    s.start = p;
    s.frequency = change.second;
    steps.push_back(s);
  }
  submit(p, total);
  return steps;
}
