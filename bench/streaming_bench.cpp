// File streaming as its loop does it: 16-bit I/Q read from a file in blocks
// of 40 ms (StreamingSource), each submitted to the device library, against
// the instant simulated instrument at 54 MS/s. The figure is a multiple of
// real time including the reading; reading alone and submission alone are
// measured beside it, so the slower of the two shows which one bounds it.
//
// The file lives in /tmp and is removed when the program ends.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devsim.h"
#include "generators/streaming_source.h"
#include "lib.h"
#include "pxg_api.h"

namespace {

constexpr double kRate = 54e6;
constexpr std::int64_t kFileSamples = 27000000;  // half a second at 54 MS/s

struct StreamFile {
  QTemporaryDir dir{QStringLiteral("/tmp/pxg_streaming_bench-XXXXXX")};
  QString path = dir.path() + QStringLiteral("/stream.iq");
  bool ok = Write();

  bool Write() const {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::vector<std::int16_t> piece(1 << 21);
    for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<std::int16_t>(k * 7919);
    std::int64_t left = kFileSamples * 2;
    while (left > 0) {
      const std::int64_t values = std::min<std::int64_t>(left, static_cast<std::int64_t>(piece.size()));
      if (f.write(reinterpret_cast<const char*>(piece.data()), values * 2) != values * 2) return false;
      left -= values;
    }
    return true;
  }
};

StreamFile& TheFile() {
  static StreamFile file;
  return file;
}

// One unit for the whole program: resetting the simulated instrument under
// an open handle would pull the unit away from the library.
int OpenUnit() {
  static const bool reset = [] {
    devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""});
    libseam::SetVirtualSleep(true);
    return true;
  }();
  (void)reset;
  struct TempHome {
    std::string path;
    TempHome() {
      char tmpl[] = "/tmp/pxg_streaming_home_XXXXXX";
      if (const char* d = mkdtemp(tmpl)) path = d;
    }
    ~TempHome() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static const TempHome home;
  libseam::SetHomeDirectory(home.path);
  int handle = -1;
  if (pxgOpenDeviceBySerial(&handle, 10000001) < 0) handle = -1;
  if (handle >= 0) {
    pxgSetSampleRate(handle, kRate);
    pxgSetFrequency(handle, 2400.001e6);
    pxgSetLevel(handle, -10.0);
  }
  return handle;
}

StreamingSource MakeSource() {
  StreamingFileInfo info;
  info.path = TheFile().path;
  info.type = StreamingBinary16sc;
  info.samples = kFileSamples;
  return StreamingSource({info}, kRate, 100.0);
}

void Report(benchmark::State& state, std::int64_t samples, double seconds) {
  state.SetItemsProcessed(samples);
  state.counters["x_realtime_54MSps"] = static_cast<double>(samples) / seconds / kRate;
}

// Read, then submit, block after block: the streaming loop's work.
void BM_Streaming16sc_ReadAndSubmit(benchmark::State& state) {
  if (!TheFile().ok) return state.SkipWithError("cannot write the file in /tmp");
  const int h = OpenUnit();
  if (h < 0) return state.SkipWithError("no unit");
  StreamingSource src = MakeSource();
  if (!src.Start()) {
    pxgCloseDevice(h);
    return state.SkipWithError("no samples");
  }
  std::int64_t samples = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t pass = 0;
    while (pass < kFileSamples) {
      const StreamingBlock b = src.Next();
      if (b.count == 0) break;
      pxgSubmitIQ(h, reinterpret_cast<const float*>(b.samples), b.count);
      pass += b.count;
    }
    pxgFlushAndWait(h);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    samples += pass;
  }
  pxgCloseDevice(h);
  Report(state, samples, seconds);
}
BENCHMARK(BM_Streaming16sc_ReadAndSubmit)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// Reading alone (file, conversion, scale).
void BM_Streaming16sc_ReadOnly(benchmark::State& state) {
  if (!TheFile().ok) return state.SkipWithError("cannot write the file in /tmp");
  StreamingSource src = MakeSource();
  if (!src.Start()) return state.SkipWithError("no samples");
  std::int64_t samples = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t pass = 0;
    while (pass < kFileSamples) {
      const StreamingBlock b = src.Next();
      if (b.count == 0) break;
      benchmark::DoNotOptimize(b.samples);
      pass += b.count;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    samples += pass;
  }
  Report(state, samples, seconds);
}
BENCHMARK(BM_Streaming16sc_ReadOnly)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// Submission alone, of blocks already in memory.
void BM_Streaming16sc_SubmitOnly(benchmark::State& state) {
  const int h = OpenUnit();
  if (h < 0) return state.SkipWithError("no unit");
  const int block = StreamingChunkSize(kRate);
  std::vector<float> iq(2 * static_cast<std::size_t>(block));
  for (std::size_t k = 0; k < iq.size(); ++k) iq[k] = static_cast<float>(static_cast<std::int16_t>(k * 7919)) / 32768.0f;
  std::int64_t samples = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t pass = 0;
    while (pass < kFileSamples) {
      pxgSubmitIQ(h, iq.data(), block);
      pass += block;
    }
    pxgFlushAndWait(h);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    samples += pass;
  }
  pxgCloseDevice(h);
  Report(state, samples, seconds);
}
BENCHMARK(BM_Streaming16sc_SubmitOnly)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace
