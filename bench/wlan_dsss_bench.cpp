// 802.11b: the packet of the largest payload the page allows (4095 bytes,
// long preamble) and the page's whole waveform with 0.1 s idle at 25 MS/s;
// "samples_per_s" counts the samples built per second of build time.

#include <benchmark/benchmark.h>

#include "generators/wlan_dsss.h"

namespace {

void BM_DSSSLargestPacket(benchmark::State& state) {
  WLANDSSSSettings s;
  s.dataSource = 21;
  s.dataLength = kDSSSMaxLength;
  const BitVector payload = WLANDSSSPayload(s);
  WLAN_DSSS_TxCfg cfg;
  cfg.rate = WLAN_DSSS_11M;
  int n = 0;
  for (auto _ : state) {
    const DSP::Vec<c32> x = wlanDSSSCreateSignal(cfg, payload);
    n = x.Size();
    benchmark::DoNotOptimize(x.ptr());
  }
  state.counters["samples"] = n;
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DSSSLargestPacket)->Unit(benchmark::kMillisecond);

void BM_DSSSLargestWaveform(benchmark::State& state) {
  WLANDSSSSettings s;
  s.dataSource = 21;
  s.dataLength = kDSSSMaxLength;
  s.idleInterval = kDSSSMaxIdle;
  s.sampleRate = kDSSSMaxSampleRate;
  std::size_t n = 0;
  for (auto _ : state) {
    const std::vector<c32> x = BuildWLANDSSSWaveform(s);
    n = x.size();
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["samples"] = static_cast<double>(n);
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DSSSLargestWaveform)->Unit(benchmark::kMillisecond);

}  // namespace
