// Loading a large 16-bit file into the arbitrary-waveform state (time and
// peak memory against the waveform's own size), and the streaming source's
// read throughput against 54 MS/s real time (reading, converting and scaling
// only; submission to the device is measured with the streaming loop).
//
// The files live in /tmp and are removed when the program ends. The load
// figure is taken with the file in the page cache (it was just written).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "generators/arb_state.h"
#include "generators/streaming_source.h"

namespace {

constexpr std::int64_t kLoadSamples = 100000000;  // 400 MB on file, 800 MB loaded
constexpr std::int64_t kStreamSamples = 54000000;  // one second at 54 MS/s

// Writes n 16-bit I/Q samples of a repeating ramp in 4 MiB pieces.
bool Write16(const QString& path, std::int64_t n) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  std::vector<std::int16_t> piece(1 << 21);
  for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<std::int16_t>(k * 7919);
  std::int64_t left = n * 2;
  while (left > 0) {
    const std::int64_t values = std::min<std::int64_t>(left, static_cast<std::int64_t>(piece.size()));
    if (f.write(reinterpret_cast<const char*>(piece.data()), values * 2) != values * 2) return false;
    left -= values;
  }
  return true;
}

struct Files {
  QTemporaryDir dir{QStringLiteral("/tmp/pxg_arb_bench-XXXXXX")};
  QString load = dir.path() + QStringLiteral("/load.iq");
  QString stream = dir.path() + QStringLiteral("/stream.iq");
  bool ok = Write16(load, kLoadSamples) && Write16(stream, kStreamSamples);
};

Files& TheFiles() {
  static Files files;
  return files;
}

// kB of one /proc/self/status line ("VmHWM", "VmRSS").
std::int64_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, len, key) == 0 && line.size() > len && line[len] == ':') {
      return std::stoll(line.substr(len + 1));
    }
  }
  return -1;
}

// Restarts the peak-RSS figure at the current RSS.
void ResetPeak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f != nullptr) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void BM_ArbLoad16sc_100M(benchmark::State& state) {
  Files& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("cannot write the files in /tmp");
    return;
  }
  double peakRatio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ArbState s;
    const std::int64_t before = StatusKb("VmRSS");
    ResetPeak();
    state.ResumeTiming();
    const ArbLoadResult r = LoadArbBinary16sc(s, files.load);
    state.PauseTiming();
    if (!r.ok || s.length != kLoadSamples) state.SkipWithError("load failed");
    const double waveformKb = static_cast<double>(s.length) * sizeof(c32) / 1024.0;
    peakRatio = static_cast<double>(StatusKb("VmHWM") - before) / waveformKb;
    s.Reset();
    state.ResumeTiming();
  }
  state.counters["peak_over_waveform"] = peakRatio;
  state.SetItemsProcessed(state.iterations() * kLoadSamples);
}
BENCHMARK(BM_ArbLoad16sc_100M)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What a run does once before its first sample: copy the used stretch, scale
// it to the peak, take its average power and pad it.
void BM_ArbBuildRun_100M(benchmark::State& state) {
  Files& files = TheFiles();
  ArbState s;
  if (!files.ok || !LoadArbBinary16sc(s, files.load).ok) {
    state.SkipWithError("load failed");
    return;
  }
  ArbSetPeriod(s, static_cast<int>(kLoadSamples + 1000000));
  double peakRatio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::int64_t before = StatusKb("VmRSS");
    ResetPeak();
    state.ResumeTiming();
    ArbRun run = BuildArbRun(s, ArbSettings{});
    benchmark::DoNotOptimize(run.samples.ptr());
    state.PauseTiming();
    peakRatio = static_cast<double>(StatusKb("VmHWM") - before) / (static_cast<double>(s.length) * sizeof(c32) / 1024.0);
    run = ArbRun();
    state.ResumeTiming();
  }
  state.counters["run_peak_over_waveform"] = peakRatio;
  state.SetItemsProcessed(state.iterations() * kLoadSamples);
}
BENCHMARK(BM_ArbBuildRun_100M)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StreamingRead16sc(benchmark::State& state) {
  Files& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("cannot write the files in /tmp");
    return;
  }
  const double percent = static_cast<double>(state.range(0));
  StreamingFileInfo info;
  info.path = files.stream;
  info.type = StreamingBinary16sc;
  info.samples = kStreamSamples;
  StreamingSource src({info}, 54e6, percent);
  if (!src.Start()) {
    state.SkipWithError("no samples");
    return;
  }
  std::int64_t samples = 0;
  for (auto _ : state) {
    // One pass over the file: one second of signal at 54 MS/s.
    std::int64_t pass = 0;
    while (pass < kStreamSamples) {
      const StreamingBlock b = src.Next();
      if (b.count == 0) break;
      benchmark::DoNotOptimize(b.samples);
      pass += b.count;
    }
    samples += pass;
  }
  state.SetItemsProcessed(samples);
  state.counters["realtime_x_at_54MSps"] =
      benchmark::Counter(static_cast<double>(samples) / 54e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamingRead16sc)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
