// Throughput of the I/Q file readers: CSV lines per second, and the 16-bit
// and float readers against a plain read of the same bytes from the page
// cache (the readers should stay within 2x of it).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include "dsp/iq_file_reader.h"

namespace {

constexpr int kCsvLines = 1000000;
constexpr int kBinarySamples = 1 << 22;  // 16 MiB as 16-bit, 32 MiB as float
// 131,072 samples, so a binary file is read in 32 full blocks.
constexpr int kBlock = 1 << 17;          // a streaming block

// The constructor writes all three inputs into a temporary folder, which is removed when the
// object is destroyed.
struct Files {
  QTemporaryDir dir;
  QString csv, bin16, bin32;

  Files() {
    csv = dir.path() + "/b.csv";
    bin16 = dir.path() + "/b16.bin";
    bin32 = dir.path() + "/b32.bin";
    std::string text;
    // The longest line, such as "-0.500000,-0.776000" with its newline, is 20 bytes, so 24 per
    // line avoids any regrowth.
    text.reserve(static_cast<std::size_t>(kCsvLines) * 24);
    char line[64];
    for (int k = 0; k < kCsvLines; ++k) {
      const int n = std::snprintf(line, sizeof line, "%.6f,%.6f\n", (k % 1000) * 0.001 - 0.5, (k % 777) * -0.001);
      text.append(line, static_cast<std::size_t>(n));
    }
    Write(csv, text.data(), static_cast<qint64>(text.size()));
    std::vector<std::int16_t> s16(2 * static_cast<std::size_t>(kBinarySamples));
    // The cast keeps the low 16 bits, which spreads the values over both signs: k = 5 gives 39595,
    // stored as -25941.
    for (std::size_t k = 0; k < s16.size(); ++k) s16[k] = static_cast<std::int16_t>(k * 7919);
    Write(bin16, s16.data(), static_cast<qint64>(s16.size() * 2));
    std::vector<float> s32(2 * static_cast<std::size_t>(kBinarySamples));
    for (std::size_t k = 0; k < s32.size(); ++k) s32[k] = static_cast<float>(k % 1000) * 1e-3f;
    Write(bin32, s32.data(), static_cast<qint64>(s32.size() * 4));
  }
  static void Write(const QString& path, const void* data, qint64 n) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(static_cast<const char*>(data), n);
  }
};

// Built on the first call and then shared. The benchmarks call this before their timing loop, so
// writing the files is not measured.
Files& TheFiles() {
  static Files files;
  return files;
}

// Each iteration opens the file with a new reader and is credited with all the lines; using the
// sample count keeps the result from being optimized away.
void BM_CsvOpen(benchmark::State& state) {
  const QString path = TheFiles().csv;
  for (auto _ : state) {
    CSVFileReader r;
    if (!r.Open(path)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(r.SampleCount());
  }
  state.SetItemsProcessed(state.iterations() * kCsvLines);  // lines/s
}
BENCHMARK(BM_CsvOpen)->Unit(benchmark::kMillisecond);

// A new reader per iteration starts again at the first sample, so opening is part of the time, as
// it is in PlainRead. ClobberMemory makes the compiler treat each block as used.
template <typename Reader>
void ReadWhole(benchmark::State& state, const QString& path) {
  std::vector<c32> buf(kBlock);
  for (auto _ : state) {
    Reader r;
    if (!r.Open(path)) state.SkipWithError("open failed");
    while (r.GetIQ(buf.data(), kBlock) > 0) benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBinarySamples);
}

// The baseline asks for the same number of samples per read as the readers do: 512 KiB at 4 bytes
// per sample, 1 MiB at 8. The buffer holds c32 elements, so bytesPerSample must not exceed the
// size of one.
void PlainRead(benchmark::State& state, const QString& path, int bytesPerSample) {
  std::vector<c32> buf(kBlock);
  for (auto _ : state) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) state.SkipWithError("open failed");
    while (f.read(reinterpret_cast<char*>(buf.data()), static_cast<qint64>(kBlock) * bytesPerSample) > 0) {
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBinarySamples);
}

// Each reader and its plain counterpart use the same file and count the same samples, so their
// items per second compare directly.
void BM_Binary16sc(benchmark::State& state) { ReadWhole<BinaryFile16sc>(state, TheFiles().bin16); }
void BM_PlainRead16(benchmark::State& state) { PlainRead(state, TheFiles().bin16, 4); }
void BM_Binary32fc(benchmark::State& state) { ReadWhole<BinaryFile32fc>(state, TheFiles().bin32); }
void BM_PlainRead32(benchmark::State& state) { PlainRead(state, TheFiles().bin32, 8); }
BENCHMARK(BM_Binary16sc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binary32fc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead32)->Unit(benchmark::kMillisecond);

}  // namespace
