#pragma once
// MIDAS BLUE type-1000 complex files (little-endian "EEEI" header and data),
// read by sample index as interleaved I, Q floats.

#include <array>
#include <cstdint>
#include <cstdio>

class MidasBlueReader {
 public:
  MidasBlueReader() = default;
  MidasBlueReader(const MidasBlueReader&) = delete;
  MidasBlueReader& operator=(const MidasBlueReader&) = delete;
  ~MidasBlueReader();

  // 0 on success, -1 on failure (already open, cannot open, bad header).
  int Open(char const* path);
  bool IsOpen() const { return file_ != nullptr; }
  int Close();

  double SampleRate() const;
  int SampleSizeBytes() const;
  // Samples the file really holds (the header's data size cut to the file).
  std::int64_t SampleCount() const;
  char FormatCode() const;

  // Delivers up to count samples from index first as 2 * count floats;
  // returns the number of samples actually delivered.
  std::int64_t GetIQ(float* dst, long first, long count);

 private:
  bool CheckHeader(std::int64_t fileSize);
  void ListExtendedHeader();

  std::FILE* file_ = nullptr;
  std::array<unsigned char, 512> header_{};
  std::int64_t dataStart_ = 0;  // validated copies of the header's doubles
  std::int64_t dataBytes_ = 0;
};
