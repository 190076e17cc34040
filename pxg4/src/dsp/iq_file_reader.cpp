#include "dsp/iq_file_reader.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/dsp.h"

// Files hold little-endian values and the product runs on x86-64; the
// readers copy bytes straight into samples.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "I/Q file readers assume a little-endian host");

namespace IQFileDetail {

char* Int16Staging(void* buffer, std::int64_t capacity) {
  return static_cast<char*>(buffer) + sizeof(c32) * static_cast<std::size_t>(capacity / 2);
}

void WidenStagedInt16(void* buffer, std::int64_t capacity, std::int64_t pairs, float scale) {
  // The staged integers sit behind the converted floats and shrink from the
  // front while the floats grow twice as fast, so the block that fits
  // between them halves every step: each step converts a block whose
  // floats end where its integers begin, so source and destination never
  // overlap, and only the last pair or two go through a local copy.
  char* const base = static_cast<char*>(buffer);
  const std::int64_t staged = Int16Staging(buffer, capacity) - base;
  // Powers of two go into the conversion itself; anything else (BLUE's
  // 1/32767) is applied to the widened block afterwards.
  int exponent = 0;
  const bool powerOfTwo = std::frexp(scale, &exponent) == 0.5f;
  const int shift = 1 - exponent;
  constexpr std::int64_t kMaxPairs = 1 << 24;
  std::int64_t done = 0;
  while (done < pairs) {
    const std::int64_t readAt = staged + 4 * done;
    const std::int64_t writeAt = 8 * done;
    std::int64_t block = std::min({(readAt - writeAt) / 8, pairs - done, kMaxPairs});
    float* out = reinterpret_cast<float*>(base + writeAt);
    if (block >= 1) {
      DSP::Convert(reinterpret_cast<const short*>(base + readAt), out, static_cast<int>(2 * block),
                   powerOfTwo ? shift : 0);
    } else {
      short pair[2];
      std::memcpy(pair, base + readAt, sizeof pair);
      DSP::Convert(pair, out, 2, powerOfTwo ? shift : 0);
      block = 1;
    }
    if (!powerOfTwo) DSP::MulC(out, scale, out, static_cast<int>(2 * block));
    done += block;
  }
}

void ZeroNonFinite(float* values, std::int64_t count) {
  // NaN fails every comparison and Inf exceeds the largest float, so one
  // compare-and-select covers both. Fixed-size inner blocks let the
  // compiler vectorise it; float files go through here on every read.
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr std::int64_t kLanes = 16;
  std::int64_t k = 0;
  for (; k + kLanes <= count; k += kLanes) {
    float* v = values + k;
    for (std::int64_t j = 0; j < kLanes; ++j) v[j] = std::fabs(v[j]) <= kMax ? v[j] : 0.0f;
  }
  for (; k < count; ++k) values[k] = std::fabs(values[k]) <= kMax ? values[k] : 0.0f;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

bool ParseFloatField(const char* begin, const char* end, float& out) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  if (begin < end && *begin == '+') {
    ++begin;
    // "+-1" is no number.
    if (begin < end && (*begin == '-' || *begin == '+')) return false;
  }
  if (begin == end) return false;
  double value = 0;
  const std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != end) return false;
  // "inf" and "nan" parse, but a sample must be a finite float.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return false;
  const float narrowed = static_cast<float>(value);
  if (value != 0 && narrowed == 0) return false;
  out = narrowed;
  return true;
}

}  // namespace IQFileDetail

// ---------------------------------------------------------------- CSV

namespace {

enum class LineResult { Sample, Invalid };

LineResult ParseCsvLine(const char* begin, const char* end, c32& sample) {
  if (end > begin && end[-1] == '\r') --end;
  const char* comma = static_cast<const char*>(std::memchr(begin, ',', static_cast<std::size_t>(end - begin)));
  if (comma == nullptr) return LineResult::Invalid;
  if (std::memchr(comma + 1, ',', static_cast<std::size_t>(end - comma - 1)) != nullptr) return LineResult::Invalid;
  float i = 0;
  float q = 0;
  if (!IQFileDetail::ParseFloatField(begin, comma, i)) return LineResult::Invalid;
  if (!IQFileDetail::ParseFloatField(comma + 1, end, q)) return LineResult::Invalid;
  sample = c32(i, q);
  return LineResult::Sample;
}

}  // namespace

bool CSVFileReader::Open(QString const& path) {
  open_ = false;
  samples_.clear();
  readIndex_ = 0;

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;

  constexpr std::int64_t kChunk = 1 << 20;
  std::vector<char> buffer(static_cast<std::size_t>(kChunk));
  std::size_t held = 0;
  bool first = true;
  bool atEnd = false;
  std::vector<c32> samples;

  while (!atEnd) {
    if (buffer.size() - held < static_cast<std::size_t>(kChunk)) buffer.resize(held + static_cast<std::size_t>(kChunk));
    const qint64 got = file.read(buffer.data() + held, kChunk);
    if (got < 0) return false;
    atEnd = got == 0;
    held += static_cast<std::size_t>(got);

    const char* p = buffer.data();
    const char* const end = buffer.data() + held;
    if (first && held >= 3) {
      // A UTF-8 byte-order mark is no part of the first line.
      if (std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
      first = false;
    }
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      // An unterminated last line is complete only at the end of the file.
      if (nl == nullptr && !atEnd) break;
      const char* lineEnd = nl != nullptr ? nl : end;
      c32 sample;
      if (ParseCsvLine(p, lineEnd, sample) != LineResult::Sample) return false;
      samples.push_back(sample);
      if (static_cast<std::int64_t>(samples.size()) >= kMaxSamples) {
        atEnd = true;
        p = end;
        break;
      }
      p = nl != nullptr ? nl + 1 : end;
    }
    const std::size_t consumed = static_cast<std::size_t>(p - buffer.data());
    std::memmove(buffer.data(), buffer.data() + consumed, held - consumed);
    held -= consumed;
  }

  samples_ = std::move(samples);
  open_ = true;
  return true;
}

std::int64_t CSVFileReader::SampleCount() const {
  return open_ ? static_cast<std::int64_t>(samples_.size()) : 0;
}

std::int64_t CSVFileReader::Remaining() const { return open_ ? SampleCount() - readIndex_ : 0; }

std::int64_t CSVFileReader::GetIQ(c32* dst, int n) {
  if (!open_ || dst == nullptr || n <= 0) return 0;
  const std::int64_t count = std::min<std::int64_t>(n, Remaining());
  std::copy_n(samples_.data() + readIndex_, count, dst);
  readIndex_ += count;
  return count;
}

// ---------------------------------------------------------- raw binary

namespace {

std::int64_t WholeSamples(std::int64_t bytes, std::int64_t bytesPerSample) {
  return bytes > 0 ? bytes / bytesPerSample : 0;
}

}  // namespace

bool BinaryFile16sc::Open(QString const& path) {
  if (file_.isOpen()) return false;
  file_.setFileName(path);
  return file_.open(QIODevice::ReadOnly);
}

std::int64_t BinaryFile16sc::SampleCount() const {
  return file_.isOpen() ? WholeSamples(file_.size(), 4) : 0;
}

void BinaryFile16sc::Reset() {
  if (file_.isOpen()) file_.seek(0);
}

std::int64_t BinaryFile16sc::Remaining() const {
  return file_.isOpen() ? WholeSamples(file_.size() - file_.pos(), 4) : 0;
}

std::int64_t BinaryFile16sc::GetIQ(c32* dst, int n) {
  if (!file_.isOpen() || dst == nullptr || n <= 0) return 0;
  const std::int64_t want = std::min<std::int64_t>(n, Remaining());
  if (want <= 0) return 0;
  const qint64 got = file_.read(IQFileDetail::Int16Staging(dst, n), want * 4);
  if (got <= 0) return 0;
  const std::int64_t pairs = got / 4;
  // A partial pair from a short read must be read again with the next block.
  if (got % 4 != 0) file_.seek(file_.pos() - got % 4);
  IQFileDetail::WidenStagedInt16(dst, n, pairs, 1.0f / 32768.0f);
  return pairs;
}

bool BinaryFile32fc::Open(QString const& path) {
  if (file_.isOpen()) return false;
  file_.setFileName(path);
  return file_.open(QIODevice::ReadOnly);
}

std::int64_t BinaryFile32fc::SampleCount() const {
  return file_.isOpen() ? WholeSamples(file_.size(), 8) : 0;
}

void BinaryFile32fc::Reset() {
  if (file_.isOpen()) file_.seek(0);
}

std::int64_t BinaryFile32fc::Remaining() const {
  return file_.isOpen() ? WholeSamples(file_.size() - file_.pos(), 8) : 0;
}

std::int64_t BinaryFile32fc::GetIQ(c32* dst, int n) {
  if (!file_.isOpen() || dst == nullptr || n <= 0) return 0;
  const std::int64_t want = std::min<std::int64_t>(n, Remaining());
  if (want <= 0) return 0;
  const qint64 got = file_.read(reinterpret_cast<char*>(dst), want * 8);
  if (got <= 0) return 0;
  const std::int64_t samples = got / 8;
  if (got % 8 != 0) file_.seek(file_.pos() - got % 8);
  IQFileDetail::ZeroNonFinite(reinterpret_cast<float*>(dst), samples * 2);
  return samples;
}
