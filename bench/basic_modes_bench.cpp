// Restart latency of the debug, AM, FM and pulse modes: the time from a
// settings change (RestartStream on the calling, GUI, thread) to the first
// block of the new run reaching a device paced like the library's ring,
// with the previous run of the same mode still filling it. The loop of each
// run is the one its page hands the controller, on a copy of its settings.
//
// Cases: each mode at its preset settings and at the setting that makes its
// waveform largest. "pattern_MB" is the growth of the process's peak
// resident memory over the case's runs, measured from the resident size
// before its first run with no spare block held: one copy of the pattern
// when a restart reuses the previous run's memory (playback reads it in
// place); "peak_rss_MB" the process's peak.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "engine/output_engine.h"
#include "engine/testing/recording_device.h"
#include "restart_latency.h"
#include "modes/mode_am.h"
#include "modes/mode_debug.h"
#include "modes/mode_fm.h"
#include "modes/mode_pulse.h"
#include "pxk/memory.h"

namespace {

struct Case {
  const char* name;
  std::function<TransmitLoop()> loop;
};

// A field of /proc/self/status in kB (VmRSS, VmHWM); -1 when missing.
double StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stod(line.substr(field.size() + 1));
  }
  return -1.0;
}

// Restarts the peak resident size at the current one (Linux clear_refs 5).
bool ResetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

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

const Case kCases[] = {
    {"AM_preset_1kHz", [] { return AM(1000); }},
    {"AM_1Hz", [] { return AM(1); }},
    {"FM_preset_1kHz", [] { return FM(1000, 1000); }},
    {"FM_1Hz_1Hz", [] { return FM(1, 1); }},
    {"FM_10MHz_10MHz", [] { return FM(1e7, 1e7); }},
    {"Pulse_preset_1ms_2ms", [] { return Pulse(1e-3, 2e-3); }},
    {"Pulse_1ms_1s", [] { return Pulse(1e-3, 1.0); }},
    {"Pulse_1s_1s", [] { return Pulse(1.0, 1.0); }},
    {"Debug_preset_50MHz", [] { return Debug(50e6, 0.0); }},
    {"Debug_54MHz_tone", [] { return Debug(54e6, 0.25); }},
};

void BM_RestartLatency(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  benchrestart::Options options;
  options.mode = 1;
  options.modeName = c.name;
  pxk::ReleaseSpareBlock();
  const double before = StatusKiB("VmRSS");
  const bool peakReset = ResetPeakResident();
  benchrestart::MeasureRestartLatency(state, options, c.loop);
  if (peakReset && before >= 0.0) state.counters["pattern_MB"] = (StatusKiB("VmHWM") - before) * 1024.0 / 1e6;
}
BENCHMARK(BM_RestartLatency)
    ->DenseRange(0, static_cast<int>(sizeof(kCases) / sizeof(kCases[0])) - 1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
