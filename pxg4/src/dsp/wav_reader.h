#pragma once
// Stereo WAV files (left = I, right = Q) in 16-bit PCM or 32-bit float.

#include <QFile>
#include <QString>

#include <array>
#include <cstdint>

#include "dsp/iq_file_reader.h"

class WavReader : public IQFileReader {
 public:
  WavReader() = default;

  bool Open(QString const& path) override;
  bool IsOpen() const override { return open_; }
  std::int64_t SampleCount() const override { return open_ ? frameCount_ : 0; }
  void Reset() override;
  std::int64_t Remaining() const override;
  std::int64_t GetIQ(c32* dst, int n) override;

  // Text of the last failure; a later success does not clear it.
  QString GetErrors() const { return error_; }

 private:
  bool Fail(const QString& text);
  int AudioFormat() const;
  int BlockAlign() const;

  QFile file_;
  bool open_ = false;
  QString error_;
  std::array<unsigned char, 24> format_{};  // "fmt " chunk header and body
  std::int64_t dataOffset_ = 0;
  std::int64_t frameCount_ = 0;
};
