#pragma once
// Readers of I/Q sample files that deliver c32 samples (full scale 1.0)
// block by block: comma-separated text, headerless 16-bit and 32-bit float
// interleaved files. WAV has its own unit; MIDAS BLUE has its own interface.

#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

#include "pxk/types.h"

class IQFileReader {
 public:
  IQFileReader() = default;
  IQFileReader(const IQFileReader&) = delete;
  IQFileReader& operator=(const IQFileReader&) = delete;
  virtual ~IQFileReader() = default;

  virtual bool Open(QString const& path) = 0;
  virtual bool IsOpen() const = 0;
  virtual std::int64_t SampleCount() const = 0;
  virtual void Reset() = 0;
  virtual std::int64_t Remaining() const = 0;
  // Reads up to n samples, continuing where the previous read stopped;
  // returns the number of samples actually delivered.
  virtual std::int64_t GetIQ(c32* dst, int n) = 0;
};

class CSVFileReader : public IQFileReader {
 public:
  // The whole file is held in memory, so reading stops here.
  static constexpr std::int64_t kMaxSamples = 200000000;

  bool Open(QString const& path) override;
  bool IsOpen() const override { return open_; }
  std::int64_t SampleCount() const override;
  void Reset() override { readIndex_ = 0; }
  std::int64_t Remaining() const override;
  std::int64_t GetIQ(c32* dst, int n) override;

 private:
  bool open_ = false;
  std::vector<c32> samples_;
  std::int64_t readIndex_ = 0;
};

class BinaryFile16sc : public IQFileReader {
 public:
  bool Open(QString const& path) override;
  bool IsOpen() const override { return file_.isOpen(); }
  std::int64_t SampleCount() const override;
  void Reset() override;
  std::int64_t Remaining() const override;
  std::int64_t GetIQ(c32* dst, int n) override;

 private:
  QFile file_;
};

class BinaryFile32fc : public IQFileReader {
 public:
  bool Open(QString const& path) override;
  bool IsOpen() const override { return file_.isOpen(); }
  std::int64_t SampleCount() const override;
  void Reset() override;
  std::int64_t Remaining() const override;
  std::int64_t GetIQ(c32* dst, int n) override;

 private:
  QFile file_;
};

// Shared by the readers of 16-bit and float sample files (this unit, WAV,
// BLUE). Streaming reads large blocks, so 16-bit pairs are staged in the
// upper half of the caller's own buffer and widened forward in place.
namespace IQFileDetail {

// Where `pairs` (<= capacity) 16-bit I/Q pairs are placed in a buffer of
// `capacity` complex floats: from sample capacity/2 on.
char* Int16Staging(void* buffer, std::int64_t capacity);

// Widens `pairs` (<= capacity) little-endian int16 I/Q pairs staged by
// Int16Staging into floats from the buffer's start, each value multiplied by
// `scale`; no float is ever written over an integer not yet converted.
void WidenStagedInt16(void* buffer, std::int64_t capacity, std::int64_t pairs, float scale);

// Non-finite values in a float file must never reach the device: they
// become 0.
void ZeroNonFinite(float* values, std::int64_t count);

// Parses one decimal number of a text file (C format, surrounding blanks
// allowed, finite and within float range). False for anything else.
bool ParseFloatField(const char* begin, const char* end, float& out);

}  // namespace IQFileDetail
