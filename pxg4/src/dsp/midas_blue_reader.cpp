/*
 * Opens one BLUE file at a time and delivers its complex samples as float pairs from whatever
 * position the caller asks for. Open reads the 512-byte header, has it validated, prints the
 * extended header's records to standard output and leaves the file open. The raw header bytes are
 * kept, and the sample rate, format and sample size are decoded from them on request. Sample reads
 * seek for themselves, so they do not depend on an earlier position; an open file must be closed
 * before another can be opened.
 */
#include "dsp/midas_blue_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "dsp/iq_file_reader.h"

namespace {

// Both the header's length and the unit in which the extended header's start is given.
constexpr std::int64_t kBlock = 512;

std::int32_t I32(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::int16_t I16(const unsigned char* p) {
  std::int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Copied bytewise because values inside extended records can lie at unaligned addresses; bytes are
// not swapped, so CheckHeader insists on "EEEI" for both header and data.
double F64(const unsigned char* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

// Ranges that merely touch do not overlap: 512 with length 100 and 612 with length 50 give false.
// An empty range overlaps nothing.
bool Overlap(std::int64_t a, std::int64_t aLen, std::int64_t b, std::int64_t bLen) {
  return aLen > 0 && bLen > 0 && a < b + bLen && b < a + aLen;
}

// Header offsets.
constexpr int kVersion = 0;
constexpr int kHeadRep = 4;
constexpr int kDataRep = 8;
constexpr int kDetached = 12;
constexpr int kExtStart = 24;
constexpr int kExtSize = 28;
constexpr int kDataStart = 32;
constexpr int kDataSize = 40;
constexpr int kType = 48;
constexpr int kFormat = 52;
constexpr int kXDelta = 264;

}  // namespace

MidasBlueReader::~MidasBlueReader() { Close(); }

// Can be repeated. Zeroing the header and data size makes SampleCount return 0 afterwards.
int MidasBlueReader::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  header_.fill(0);
  dataStart_ = 0;
  dataBytes_ = 0;
  return 0;
}

// Sets the data range before the extended header is checked, so a false result can leave it set;
// Open then calls Close to reset it.
bool MidasBlueReader::CheckHeader(std::int64_t fileSize) {
  const unsigned char* h = header_.data();
  if (std::memcmp(h + kVersion, "BLUE", 4) != 0) return false;
  if (std::memcmp(h + kHeadRep, "EEEI", 4) != 0) return false;
  if (std::memcmp(h + kDataRep, "EEEI", 4) != 0) return false;
  if (I32(h + kDetached) != 0) return false;
  if (I32(h + kType) != 1000) return false;
  if (h[kFormat] != 'C') return false;

  // The data range comes from doubles: refuse what is no byte range inside
  // this file; a size beyond the end is cut to what was written.
  const double start = F64(h + kDataStart);
  const double size = F64(h + kDataSize);
  if (!std::isfinite(start) || !std::isfinite(size) || start < kBlock || size < 0) return false;
  if (start > static_cast<double>(fileSize)) return false;
  dataStart_ = static_cast<std::int64_t>(start);
  // Limited while still a double, since converting an out-of-range double to an integer is
  // undefined. With a 1000-byte file, start 512 and size 600, 488 bytes remain.
  dataBytes_ = std::min(static_cast<std::int64_t>(std::min(size, static_cast<double>(fileSize))),
                        fileSize - dataStart_);

  // Widened before multiplying, as a 32-bit product could overflow.
  const std::int64_t extStart = static_cast<std::int64_t>(I32(h + kExtStart)) * kBlock;
  const std::int64_t extSize = I32(h + kExtSize);
  if (extStart < 0 || extSize < 0) return false;
  if (extSize > 0) {
    if (extStart < kBlock || extStart + extSize > fileSize) return false;
    if (Overlap(extStart, extSize, dataStart_, dataBytes_)) return false;
  }
  return true;
}

int MidasBlueReader::Open(char const* path) {
  if (file_ != nullptr || path == nullptr) return -1;
  file_ = std::fopen(path, "rb");
  if (file_ == nullptr) return -1;

  struct stat st {};
  // The order matters: CheckHeader runs only once all 512 bytes are loaded.
  if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode) ||
      std::fread(header_.data(), 1, 256, file_) != 256 ||
      std::fread(header_.data() + 256, 1, 256, file_) != 256 ||
      !CheckHeader(static_cast<std::int64_t>(st.st_size))) {
    Close();
    return -1;
  }
  ListExtendedHeader();
  return 0;
}

// Purely informative: a failed read or malformed record ends the listing, but Open still succeeds.
void MidasBlueReader::ListExtendedHeader() {
  const std::int64_t start = static_cast<std::int64_t>(I32(header_.data() + kExtStart)) * kBlock;
  const std::int64_t size = I32(header_.data() + kExtSize);
  if (size <= 0) return;
  std::vector<unsigned char> ext(static_cast<std::size_t>(size));
  if (fseeko(file_, start, SEEK_SET) != 0 || std::fread(ext.data(), 1, ext.size(), file_) != ext.size()) {
    return;
  }
  // Each record: int32 total length, int16 length of the non-value part,
  // uint8 tag length, value format, value bytes, tag bytes. Every length is
  // checked against the record and the block; texts are printed with an
  // explicit length, as none of them is terminated.
  std::int64_t at = 0;
  while (at + 8 <= size) {
    const unsigned char* r = ext.data() + at;
    const std::int64_t total = I32(r);
    // A total of zero or less would keep the loop from advancing.
    if (total <= 0 || total > size - at) break;
    const std::int64_t nonValue = I16(r + 4);
    const std::int64_t tagLen = r[6];
    const char format = static_cast<char>(r[7]);
    const std::int64_t valueLen = total - nonValue;
    // Padding after the tag is allowed: total 24, non-value part 16 and tag length 5 give an
    // 8-byte value and use 21 bytes.
    if (nonValue < 8 || valueLen < 0 || 8 + valueLen + tagLen > total) break;
    const unsigned char* value = r + 8;
    const unsigned char* tag = value + valueLen;
    std::printf("KeyName: %.*s\n", static_cast<int>(tagLen), reinterpret_cast<const char*>(tag));
    std::printf("FormatCode: %c\n", format);
    if (format == 'A') {
      std::printf("Data: %.*s\n", static_cast<int>(valueLen), reinterpret_cast<const char*>(value));
    } else if (format == 'D') {
      for (std::int64_t k = 0; k + 8 <= valueLen; k += 8) std::printf("%f, ", F64(value + k));
      std::printf("\n");
    }
    std::printf("\n");
    at += total;
  }
  std::fflush(stdout);
}

double MidasBlueReader::SampleRate() const {
  if (file_ == nullptr) return 0;
  const double xdelta = F64(header_.data() + kXDelta);
  // A zero, negative or non-finite spacing gives no rate; 0 is refused by
  // every caller's range check, where NaN would slip through comparisons.
  if (!std::isfinite(xdelta) || xdelta <= 0) return 0;
  const double rate = 1.0 / xdelta;
  // A tiny subnormal spacing passes the check above, yet its reciprocal overflows to infinity.
  return std::isfinite(rate) ? rate : 0;
}

int MidasBlueReader::SampleSizeBytes() const {
  switch (header_[kFormat + 1]) {
    case 'F': return 8;
    case 'D': return 16;
    default: return 4;
  }
}

// Rounds down, so a trailing partial sample is not counted: 488 bytes of 'F' data make 61 samples.
std::int64_t MidasBlueReader::SampleCount() const { return dataBytes_ / SampleSizeBytes(); }

char MidasBlueReader::FormatCode() const {
  return file_ != nullptr ? static_cast<char>(header_[kFormat + 1]) : 0;
}

std::int64_t MidasBlueReader::GetIQ(float* dst, long first, long count) {
  const std::int64_t total = SampleCount();
  if (file_ == nullptr || dst == nullptr || first < 0 || first >= total || count <= 0) return 0;
  const std::int64_t want = std::min<std::int64_t>(count, total - first);
  const char type = FormatCode();
  // 'D' data is sized and counted, but no samples are delivered for it.
  if (type != 'F' && type != 'I') return 0;
  if (fseeko(file_, dataStart_ + first * SampleSizeBytes(), SEEK_SET) != 0) return 0;
  if (type == 'F') {
    const std::size_t got = std::fread(dst, 8, static_cast<std::size_t>(want), file_);
    IQFileDetail::ZeroNonFinite(dst, static_cast<std::int64_t>(got) * 2);
    return static_cast<std::int64_t>(got);
  }
  // Staging and widening must both get `count`, the buffer's capacity, not `want`: for 1000
  // samples the integers start at byte 4000 of 8000.
  const std::size_t got = std::fread(IQFileDetail::Int16Staging(dst, count), 4, static_cast<std::size_t>(want), file_);
  IQFileDetail::WidenStagedInt16(dst, count, static_cast<std::int64_t>(got), 1.0f / 32767.0f);
  return static_cast<std::int64_t>(got);
}
