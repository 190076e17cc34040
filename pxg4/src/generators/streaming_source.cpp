/*
 * Lists I/Q files, checks the page's rate and scale, and plays the listed files as an endless
 * sequence of scaled blocks. Listing opens each file just to count its samples; a run opens them
 * again in Start, which must succeed before Next delivers anything. Next fills one shared buffer
 * from the current reader, moves on when that file is used up and wraps after the last. The
 * position compares the samples played since the last wrap with the counts taken at listing.
 */
#include "generators/streaming_source.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "dsp/dsp.h"
#include "dsp/error_queue.h"
#include "dsp/wav_reader.h"
#include "generators/user_file.h"

std::unique_ptr<IQFileReader> OpenStreamingReader(int type, const QString& path) {
  std::unique_ptr<IQFileReader> reader;
  switch (type) {
    case StreamingBinary16sc: reader = std::make_unique<BinaryFile16sc>(); break;
    case StreamingBinary32fc: reader = std::make_unique<BinaryFile32fc>(); break;
    case StreamingWav: reader = std::make_unique<WavReader>(); break;
    default: return nullptr;
  }
  // The path is checked before the reader tries to open it; on either failure the reader is
  // destroyed on return.
  if (!IsRegularFile(path) || !reader->Open(path)) return nullptr;
  return reader;
}

std::vector<StreamingFileInfo> ListStreamingFiles(int type, const QStringList& paths, QStringList* failed) {
  // Ids stay unique within the process: the counter is never reset.
  static std::atomic<int> nextId{0};
  std::vector<StreamingFileInfo> out;
  for (const QString& path : paths) {
    const auto reader = OpenStreamingReader(type, path);
    if (!reader) {
      if (failed != nullptr) failed->append(path);
      continue;
    }
    StreamingFileInfo f;
    // Relaxed order is enough since only the uniqueness of the number matters. Paths that fail to
    // open use up no id.
    f.id = nextId.fetch_add(1, std::memory_order_relaxed);
    f.path = path;
    f.type = type;
    f.samples = reader->SampleCount();
    out.push_back(f);
  }
  return out;
}

std::vector<StreamingFileInfo> StreamingFilesInRowOrder(const std::vector<StreamingFileInfo>& files,
                                                        const std::vector<int>& rowIds) {
  std::vector<StreamingFileInfo> out;
  for (int id : rowIds) {
    // An id that appears in two rows yields the file twice.
    const auto it = std::find_if(files.begin(), files.end(), [id](const StreamingFileInfo& f) { return f.id == id; });
    if (it != files.end()) out.push_back(*it);
  }
  return out;
}

bool StreamingSetSampleRate(StreamingSettings& s, double rate) {
  if (!std::isfinite(rate)) return false;
  const double v = std::clamp(rate, kStreamingMinSampleRate, kStreamingMaxSampleRate);
  if (v != rate) SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Streaming sample rate clamped"));
  s.sampleRate = v;
  return true;
}

bool StreamingSetIQScale(StreamingSettings& s, double percent) {
  if (!std::isfinite(percent)) return false;
  const double v = std::clamp(percent, kStreamingMinIQScale, kStreamingMaxIQScale);
  if (v != percent) SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Streaming I/Q scale clamped"));
  s.iqScale = v;
  return true;
}

int StreamingChunkSize(double sampleRate) {
  // Written as a negation so that NaN also gives 1. A rate of 50 MS/s gives 2,000,000 samples; the
  // upper bound keeps the conversion within int, even for an infinite rate.
  if (!(sampleRate >= 25.0)) return 1;
  return static_cast<int>(std::min(sampleRate / 25.0, 1e8));
}

StreamingSource::StreamingSource(std::vector<StreamingFileInfo> files, double sampleRate, double iqScalePercent)
    : files_(std::move(files)), chunk_(StreamingChunkSize(sampleRate)) {
  const double scale = iqScalePercent / 100.0;
  // A scale that is not finite falls back to 1, which Next treats as no scaling at all.
  scale_ = std::isfinite(scale) ? static_cast<float>(scale) : 1.0f;
  for (const auto& f : files_) total_ += std::max<std::int64_t>(f.samples, 0);
}

namespace {
void LogNothingToPlay() {
  SysErr::AddSystemError(ErrInvalidOperation, QStringLiteral("Streaming stopped: the listed files hold no samples"));
}
}  // namespace

// Can be called again to restart from the first file, as it drops the old readers and resets the
// position. Files that no longer open are skipped, so the current index counts open readers and
// not listed files.
bool StreamingSource::Start() {
  readers_.clear();
  for (const auto& f : files_) {
    auto reader = OpenStreamingReader(f.type, f.path);
    if (reader) readers_.push_back(std::move(reader));
  }
  // One file with samples is enough; empty ones stay in the list and are passed over during play.
  const bool anySamples =
      std::any_of(readers_.begin(), readers_.end(), [](const auto& r) { return r->SampleCount() > 0; });
  if (!anySamples) {
    readers_.clear();
    LogNothingToPlay();
    return false;
  }
  // Not cleared: a block hands on only what the reader wrote into it.
  buffer_ = DSP::Vec<c32>(chunk_);
  current_ = 0;
  played_ = 0;
  return true;
}

double StreamingSource::Position() const {
  if (total_ <= 0) return 0.0;
  // The cap covers files that deliver more samples than were counted at listing. Listed files that
  // did not open still count in the total, so the position then stays below 100.
  return std::min(100.0, static_cast<double>(played_) * 100.0 / static_cast<double>(total_));
}

StreamingBlock StreamingSource::Next() {
  StreamingBlock block;
  if (readers_.empty() || buffer_.Size() < 1) return block;
  // Every file may be tried once for a sample; a round without one means
  // the files were emptied after the run began.
  for (std::size_t tries = 0; tries <= readers_.size(); ++tries) {
    IQFileReader& reader = *readers_[current_];
    const std::int64_t got = reader.GetIQ(buffer_.ptr(), chunk_);
    // Asking for the remainder finds the end along with the last samples, without an extra empty
    // read. A block never spans two files: with a chunk of 500, a file of 1200 samples gives 500,
    // 500 and 200.
    const bool more = got > 0 && reader.Remaining() > 0;
    if (got > 0) {
      const int n = static_cast<int>(std::min<std::int64_t>(got, chunk_));
      if (scale_ != 1.0f) {
        float* f = reinterpret_cast<float*>(buffer_.ptr());
        // Each complex sample is two floats, hence twice the count; the scaling is done in place.
        DSP::MulC(f, scale_, f, 2 * n);
      }
      played_ += n;
      block.samples = buffer_.ptr();
      block.count = n;
    }
    if (!more) {
      reader.Reset();
      if (++current_ == readers_.size()) {
        current_ = 0;
        // Happens before the position is taken below, so the block that ends the last file reports
        // 0 and not 100.
        played_ = 0;
      }
    }
    if (block.count > 0) {
      block.position = Position();
      return block;
    }
  }
  LogNothingToPlay();
  // With no readers left, later calls return an empty block at once and do not log again.
  readers_.clear();
  return block;
}
