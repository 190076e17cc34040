// The OFDM pattern builder (waveform, -6 dB scaling, idle zeros).
//
// Goals: the largest configuration the page allows (FFT size 2048, guard
// interval 100 %, 16,384 symbols: 67 M samples, 512 MiB) plus 0.1 s idle at
// 54 MS/s built within 3 s with a peak resident size below 1.3 GiB
// (reported as peak_rss_mib, the process's high-water mark over the build
// from a reset at its start); the default (Simple) configuration's build
// time for comparison.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "generators/ofdm_waveform.h"

namespace {

long long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, len, key) == 0 && line.size() > len && line[len] == ':') return std::stoll(line.substr(len + 1));
  return -1;
}

void ResetPeak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f != nullptr) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

OFDMConfiguration Largest() {
  OFDMConfiguration c = GetOFDMConfig_Simple();
  c.FFTSize = 2048;
  c.SampleRate = 54e6;
  c.SymbolCount = 16384;
  c.GuardInterval = 1.0;
  c.WindowLength = 1.0;
  c.resources[0].SymbolRange = CreateCustomRange("1:16384");
  c.resources[0].SubcarrierIndices = CreateCustomRange("-1000:1000");
  return c;
}

void BM_OFDMLargest(benchmark::State& state) {
  OFDMRun c;
  c.config = Largest();
  c.idleSeconds = 0.1;
  double peakMiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    state.ResumeTiming();
    OFDMPattern p = BuildOFDMPattern(c);
    benchmark::DoNotOptimize(p.samples.ptr());
    state.PauseTiming();
    if (!p.valid || p.samples.Size() != 67108864 + 5400000) state.SkipWithError("build failed");
    peakMiB = static_cast<double>(StatusKb("VmHWM")) / 1024.0;
    p = OFDMPattern();
    state.ResumeTiming();
  }
  state.counters["peak_rss_mib"] = peakMiB;
}
BENCHMARK(BM_OFDMLargest)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OFDMDefault(benchmark::State& state) {
  OFDMRun c;
  c.config = GetOFDMConfig_Simple();
  c.idleSeconds = 0.001;
  for (auto _ : state) {
    OFDMPattern p = BuildOFDMPattern(c);
    benchmark::DoNotOptimize(p.samples.ptr());
  }
}
BENCHMARK(BM_OFDMDefault)->Unit(benchmark::kMicrosecond);

}  // namespace
