// Restart latency of the debug, AM, FM and pulse modes: the time from a
// settings change (RestartStream on the calling, GUI, thread) to the first
// block of the new run reaching a device paced like the library's ring,
// with the previous run of the same mode still filling it. The loop of each
// run is the one its page hands the controller, on a copy of its settings.
//
// Cases: each mode at its preset settings and at the setting that makes its
// waveform largest. "pattern_MB" is the size of the one pattern the run
// holds (playback reads it in place); "peak_rss_MB" the process's peak.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "engine/output_engine.h"
#include "engine/testing/recording_device.h"
#include "restart_latency.h"
#include "modes/mode_am.h"
#include "modes/mode_debug.h"
#include "modes/mode_fm.h"
#include "modes/mode_pulse.h"

namespace {

struct Case {
  const char* name;
  std::function<TransmitLoop()> loop;
  double patternBytes;
};

TransmitLoop AM(double rate) {
  AMSettings s;
  SetAMRate(s, rate);
  return [s](OutputContext& ctx) { AMThread(ctx, s); };
}

TransmitLoop FM(double rate, double deviation) {
  FMSettings s;
  SetFMRate(s, rate);
  SetFMDeviation(s, deviation);
  return [s](OutputContext& ctx) { FMThread(ctx, s); };
}

TransmitLoop Pulse(double width, double period) {
  PulseSettings s;
  SetPulsePeriod(s, period);
  SetPulseWidth(s, width);
  return [s](OutputContext& ctx) { PulseThread(ctx, s); };
}

TransmitLoop Debug(double rate, double ratio) {
  DebugSettings s;
  SetDebugSampleRate(s, rate);
  auto live = std::make_shared<std::atomic<double>>(ratio);
  return [s, live](OutputContext& ctx) { DebugThread(ctx, s, *live); };
}

double Bytes(double samples) { return samples * sizeof(c32); }

const Case kCases[] = {
    {"AM_preset_1kHz", [] { return AM(1000); }, Bytes(16384)},
    {"AM_1Hz", [] { return AM(1); }, Bytes(16384)},
    {"FM_preset_1kHz", [] { return FM(1000, 1000); }, Bytes(3000)},
    {"FM_1Hz_1Hz", [] { return FM(1, 1); }, Bytes(12500)},
    {"FM_10MHz_10MHz", [] { return FM(1e7, 1e7); }, Bytes(1024)},
    {"Pulse_preset_1ms_2ms", [] { return Pulse(1e-3, 2e-3); }, Bytes(80000)},
    {"Pulse_1ms_1s", [] { return Pulse(1e-3, 1.0); }, Bytes(40e6)},
    {"Pulse_1s_1s", [] { return Pulse(1.0, 1.0); }, Bytes(40e6)},
    {"Debug_preset_50MHz", [] { return Debug(50e6, 0.0); }, Bytes(2 * 500000)},
    {"Debug_54MHz_tone", [] { return Debug(54e6, 0.25); }, Bytes(2 * 540000)},
};

void BM_RestartLatency(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  benchrestart::Options options;
  options.mode = 1;
  options.modeName = c.name;
  benchrestart::MeasureRestartLatency(state, options, c.loop);
  state.counters["pattern_MB"] = c.patternBytes / 1e6;
}
BENCHMARK(BM_RestartLatency)
    ->DenseRange(0, static_cast<int>(sizeof(kCases) / sizeof(kCases[0])) - 1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
