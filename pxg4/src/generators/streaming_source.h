#pragma once
// File streaming without its page: the listed files, the page's rate and
// scale with their clamps, and the source a streaming run reads from: the
// files in list order, block by block (40 ms of samples), scaled, starting
// again with the first after the last, with the play position.
//
// How the streaming loop uses it (on the output thread, from the file list,
// rate and scale taken on the GUI thread):
//   if (files.empty()) return;
//   StreamingSource src(files, rate, scalePercent);
//   if (!src.Start()) return;               // nothing to play; logged
//   Configure(f, level, rate); StartStreaming; CalculateAWGN(0, rate);
//   while (streaming) {
//     StreamingBlock b = src.Next();
//     if (b.count == 0) break;               // the files hold no samples any more; logged
//     SubmitIQ(b.samples, b.count);
//     if (DeviceConnectionIssues()) { emit deviceConnectionLost(); break; }
//     emit streamingSetPos(b.position);
//   }
//   emit streamingStopped();

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dsp_vec.h"
#include "dsp/iq_file_reader.h"
#include "pxk/types.h"

// The file kinds the streaming page lists (its load selector's item data).
enum StreamingFileType : int {
  StreamingBinary16sc = 2,
  StreamingBinary32fc = 3,
  StreamingWav = 7,
};

struct StreamingFileInfo {
  int id = 0;
  QString path;
  int type = StreamingBinary16sc;
  std::int64_t samples = 0;  // complex samples when the file was listed
};

// A reader of the kind opened on the path, or null when the path names no
// regular file, the kind is unknown or the file does not open as that kind.
std::unique_ptr<IQFileReader> OpenStreamingReader(int type, const QString& path);

// Lists the paths that open as the kind, in order, each with the next id of
// the page's counter and the reader's sample count; the paths that do not
// open are named in `failed` (for "Unable to open <path>. Skipping.").
std::vector<StreamingFileInfo> ListStreamingFiles(int type, const QStringList& paths, QStringList* failed);

// The listed files in the order of the list widget's rows (ids): for each
// row the first file with its id; rows without one are left out.
std::vector<StreamingFileInfo> StreamingFilesInRowOrder(const std::vector<StreamingFileInfo>& files,
                                                        const std::vector<int>& rowIds);

// The page's settings at their factory values.
struct StreamingSettings {
  double sampleRate = 50e6;
  double iqScale = 100.0;  // percent
};

constexpr double kStreamingMinSampleRate = 12500.0;
constexpr double kStreamingMaxSampleRate = 54e6;
constexpr double kStreamingMinIQScale = 0.001;
constexpr double kStreamingMaxIQScale = 1e7;

// Clamp, store, and log a clamp with code -1 ("Streaming sample rate
// clamped", "Streaming I/Q scale clamped"). A value that is not finite is
// refused: false, nothing changes.
bool StreamingSetSampleRate(StreamingSettings& s, double rate);
bool StreamingSetIQScale(StreamingSettings& s, double percent);

// Samples per block at the rate: 40 ms, at least 1.
int StreamingChunkSize(double sampleRate);

struct StreamingBlock {
  const c32* samples = nullptr;  // the source's buffer, valid until the next call
  int count = 0;                 // 0: nothing more to play
  double position = 0.0;         // percent of the listed samples played; 0 after a wrap
};

class StreamingSource {
 public:
  StreamingSource(std::vector<StreamingFileInfo> files, double sampleRate, double iqScalePercent);
  StreamingSource(const StreamingSource&) = delete;
  StreamingSource& operator=(const StreamingSource&) = delete;

  // Opens the listed files that still open and allocates the block buffer.
  // False, with an error-log record, when none opens or none holds a sample.
  bool Start();

  // The next block. A file ends when its reader delivers nothing; a full
  // round over the files without a sample ends the stream (count 0) with an
  // error-log record. Allocates nothing.
  StreamingBlock Next();

  int ChunkSize() const { return chunk_; }
  int OpenFiles() const { return static_cast<int>(readers_.size()); }
  // Samples of every listed file, also of those that no longer open.
  std::int64_t TotalSamples() const { return total_; }

 private:
  double Position() const;

  std::vector<StreamingFileInfo> files_;
  std::vector<std::unique_ptr<IQFileReader>> readers_;
  DSP::Vec<c32> buffer_;
  int chunk_ = 1;
  float scale_ = 1.0f;
  std::int64_t total_ = 0;
  std::size_t current_ = 0;
  std::int64_t played_ = 0;
};
