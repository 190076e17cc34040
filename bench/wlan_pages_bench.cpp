// The WLAN OFDM pages (802.11a/g, 802.11n, 802.11ac): every settings change
// rebuilds the pattern, so its build time and the restart latency (settings
// change on the calling thread -> first block of the new run at a device
// paced like the library's ring) are what a user waits for.
//
// Cases: each page at its preset settings, and at the largest packet it
// allows (most bytes at MCS 0, long guard interval, PN21), with the largest
// idle gap (0.1 s) at the highest rate (25 MS/s). "pattern_MB" is the
// pattern the run holds (playback reads it in place); "peak_rss_MB" the
// process's peak.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <functional>

#include "generators/wlan_modes.h"
#include "restart_latency.h"
#include "wireless/wlan_pages.h"

namespace {

struct Case {
  const char* name;
  std::function<WLANPageSettings()> settings;
};

WLANPageSettings Preset(WLANFormat f) { return WLANPagePreset(f); }

// The longest packet the page builds, then the longest gap at the fastest rate.
WLANPageSettings Largest(WLANFormat f) {
  WLANPageSettings s = WLANPagePreset(f);
  SetWLANMCS(s, 0);
  SetWLANDataSource(s, 21);
  SetWLANDataLength(s, 65535);
  SetWLANIdleInterval(s, kWLANMaxIdle);
  SetWLANSampleRate(s, kWLANMaxSampleRate);
  return s;
}

const Case kCases[] = {
    {"NonHT_preset", [] { return Preset(WLANFormat::NonHT); }},
    {"HT_preset", [] { return Preset(WLANFormat::HT); }},
    {"VHT_preset", [] { return Preset(WLANFormat::VHT); }},
    {"NonHT_6Mbps_4095B_PN21_idle0.1s_25MSps", [] { return Largest(WLANFormat::NonHT); }},
    {"HT_MCS0_4423B_PN21_idle0.1s_25MSps", [] { return Largest(WLANFormat::HT); }},
    {"VHT_MCS0_4420B_PN21_idle0.1s_25MSps", [] { return Largest(WLANFormat::VHT); }},
};
constexpr int kCaseCount = static_cast<int>(sizeof(kCases) / sizeof(kCases[0]));

void Counters(benchmark::State& state, const WLANPageSettings& s) {
  state.counters["bytes"] = s.bytes;
  state.counters["packet_samples"] = static_cast<double>(WLANPacketSamples(s));
  state.counters["pattern_MB"] =
      static_cast<double>(WLANPacketSamples(s) + WLANIdleSamples(s)) * sizeof(c32) / 1e6;
}

// Settings -> finished pattern (payload, packet, normalisation, idle zeros).
void BM_WLANPatternBuild(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  const WLANPageSettings s = c.settings();
  for (auto _ : state) {
    WLANPattern p = BuildWLANPattern(s);
    benchmark::DoNotOptimize(p.samples.ptr());
  }
  Counters(state, s);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_WLANPatternBuild)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMillisecond);

// Settings change -> first block of the new run, through the page's loop.
void BM_WLANRestartLatency(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  const WLANPageSettings s = c.settings();
  benchrestart::Options options;
  options.mode = static_cast<int>(WLANTraits(s.format).mode);
  options.modeName = QString::fromLatin1(WLANTraits(s.format).name);
  benchrestart::MeasureRestartLatency(state, options,
                                      [s]() -> TransmitLoop { return [s](OutputContext& ctx) { WLANThread(ctx, s); }; });
  Counters(state, s);
}
BENCHMARK(BM_WLANRestartLatency)
    ->DenseRange(0, kCaseCount - 1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
