#include "dsp/wav_reader.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool ReadExactly(QFile& file, unsigned char* dst, qint64 n) {
  return file.read(reinterpret_cast<char*>(dst), n) == n;
}

constexpr int kFormatPcm = 1;
constexpr int kFormatFloat = 3;

}  // namespace

bool WavReader::Fail(const QString& text) {
  file_.close();
  open_ = false;
  error_ = text;
  return false;
}

int WavReader::AudioFormat() const { return U16(&format_[8]); }
int WavReader::BlockAlign() const { return U16(&format_[20]); }

bool WavReader::Open(QString const& path) {
  if (file_.isOpen()) file_.close();
  open_ = false;
  file_.setFileName(path);
  if (!file_.open(QIODevice::ReadOnly)) return Fail(QStringLiteral("Unable to open file"));

  unsigned char riff[12];
  if (!ReadExactly(file_, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0) {
    return Fail(QStringLiteral("Invalid format (RIFF)"));
  }
  if (std::memcmp(riff + 8, "WAVE", 4) != 0) return Fail(QStringLiteral("Invalid format (WAVE)"));

  if (!ReadExactly(file_, format_.data(), 24) || std::memcmp(format_.data(), "fmt ", 4) != 0) {
    return Fail(QStringLiteral("Invalid format (fmt )"));
  }
  const std::uint32_t formatSize = U32(&format_[4]);
  const int format = AudioFormat();
  // IEEE float files carry a 2-byte extension size in their format chunk
  // (18 bytes; every common writer, SoX among them, emits it). An empty
  // extension changes nothing, so such files are read like 16-byte ones.
  if (formatSize == 18 && format == kFormatFloat) {
    unsigned char extension[2];
    if (!ReadExactly(file_, extension, 2) || U16(extension) != 0) {
      return Fail(QStringLiteral("Invalid FMT chunk size"));
    }
  } else if (formatSize != 16) {
    return Fail(QStringLiteral("Invalid FMT chunk size"));
  }
  const int channels = U16(&format_[10]);
  if (channels != 2) return Fail(QStringLiteral("Invalid number of channels"));
  const int bits = U16(&format_[22]);
  if (format == kFormatPcm) {
    if (bits != 16) return Fail(QStringLiteral("Invalid PCM bit depth, expected 16-bit"));
  } else if (format == kFormatFloat) {
    if (bits != 32) return Fail(QStringLiteral("Invalid IEEE sample size, expected 32-bit"));
  } else {
    return Fail(QStringLiteral("Invalid audio format"));
  }
  // The frame size decides how many bytes land in the caller's buffer per
  // sample: 0 would divide by zero, anything larger would overrun it.
  if (BlockAlign() != channels * bits / 8) return Fail(QStringLiteral("Invalid block align"));

  const std::int64_t fileSize = file_.size();
  for (;;) {
    unsigned char chunk[8];
    if (!ReadExactly(file_, chunk, 8)) break;
    const std::int64_t size = U32(chunk + 4);
    const std::int64_t contentStart = file_.pos();
    if (std::memcmp(chunk, "data", 4) == 0) {
      dataOffset_ = contentStart;
      // A header may promise more than was written (an interrupted
      // recording); only whole frames present in the file count.
      const std::int64_t present = std::min(size, fileSize - contentStart);
      frameCount_ = present / BlockAlign();
      open_ = true;
      return true;
    }
    // Chunks are padded to an even length; the pad byte is not counted.
    const std::int64_t next = contentStart + size + (size & 1);
    if (next > fileSize || !file_.seek(next)) break;
  }
  return Fail(QStringLiteral("No DATA chunk found"));
}

void WavReader::Reset() {
  if (open_) file_.seek(dataOffset_);
}

std::int64_t WavReader::Remaining() const {
  if (!open_) return -1;
  return frameCount_ - (file_.pos() - dataOffset_) / BlockAlign();
}

std::int64_t WavReader::GetIQ(c32* dst, int n) {
  if (!open_) return -1;
  if (dst == nullptr || n <= 0) return 0;
  const std::int64_t want = std::min<std::int64_t>(n, Remaining());
  if (want <= 0) return 0;
  const int align = BlockAlign();
  if (AudioFormat() == kFormatPcm) {
    const qint64 got = file_.read(IQFileDetail::Int16Staging(dst, n), want * align);
    if (got <= 0) return 0;
    const std::int64_t frames = got / align;
    if (got % align != 0) file_.seek(file_.pos() - got % align);
    IQFileDetail::WidenStagedInt16(dst, n, frames, 1.0f / 32768.0f);
    return frames;
  }
  const qint64 got = file_.read(reinterpret_cast<char*>(dst), want * align);
  if (got <= 0) return 0;
  const std::int64_t frames = got / align;
  if (got % align != 0) file_.seek(file_.pos() - got % align);
  IQFileDetail::ZeroNonFinite(reinterpret_cast<float*>(dst), frames * 2);
  return frames;
}
