// Bluetooth LE: the build of one packet (bits, GFSK, ramps and idle gap) at
// the factory settings and at the largest the page allows (LE 2M, 16 samples
// per symbol, the longest PDU, a 32-symbol filter, 0.1 s idle), and the
// restart latency of the mode's loop: a settings change to the first block of
// the new run reaching a paced device.
//
// "pattern_MB" is the finished pattern; "peak_rss_MB" the process's peak so
// far (run one case per process with --benchmark_filter for its own figure).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "generators/ble_mode.h"
#include "restart_latency.h"
#include "wireless/mode_ble.h"

namespace {

BLESettings Largest() {
  BLESettings s;
  SetBLEPhy(s, BLEPhy2M);
  SetBLESamplesPerSymbol(s, kBLEMaxSamplesPerSymbol);
  SetBLEFilterLength(s, kBLEMaxFilterSymbols);
  SetBLEPduBytes(s, kBLEMaxPduBytes);
  SetBLEIdleInterval(s, kBLEMaxIdleInterval);
  return s;
}

double PeakRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void Build(benchmark::State& state, const BLESettings& s) {
  double bytes = 0;
  for (auto _ : state) {
    BLEPattern p = BuildBLEPattern(s);
    bytes = static_cast<double>(p.waveform.samples.Size()) * sizeof(c32);
    benchmark::DoNotOptimize(p.waveform.samples.ptr());
  }
  state.counters["pattern_MB"] = bytes / 1e6;
  state.counters["peak_rss_MB"] = PeakRssMB();
}

void BM_BLEBuildFactory(benchmark::State& state) { Build(state, BLESettings{}); }
BENCHMARK(BM_BLEBuildFactory)->Unit(benchmark::kMicrosecond);

void BM_BLEBuildLargest(benchmark::State& state) { Build(state, Largest()); }
BENCHMARK(BM_BLEBuildLargest)->Unit(benchmark::kMillisecond);

void BM_BLERestartLatency(benchmark::State& state) {
  const BLESettings s = state.range(0) == 0 ? BLESettings{} : Largest();
  state.SetLabel(state.range(0) == 0 ? "factory" : "largest");
  benchrestart::Options options;
  options.mode = PXG_MODE_BLE;
  options.modeName = QStringLiteral("Bluetooth LE");
  benchrestart::MeasureRestartLatency(state, options,
                                      [s] { return TransmitLoop([s](OutputContext& ctx) { BLEThread(ctx, s); }); });
}
BENCHMARK(BM_BLERestartLatency)->DenseRange(0, 1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
