// The transmit loops of the multitone, step-sweep, ramp-sweep and AWGN modes.
//
// BM_StepSweepPoints: step sweep points per second on the host side, against
// an instant recording device: 10001 points of 1 us (50 samples) each; every
// point is a frequency, a level, one submission and a connection check.
//
// BM_RestartLatency/<case>: a settings change with a device paced like the
// library's ring: the time from RestartStream on the calling (GUI) thread to
// the first block of the new run reaching the device, for each mode at its
// preset settings and at its heaviest settings (the longest build), with
// the process's peak resident size.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "engine/opc.h"
#include "engine/output_engine.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "engine/testing/recording_device.h"
#include "restart_latency.h"
#include "modes/mode_awgn.h"
#include "modes/mode_multitone.h"
#include "modes/mode_ramp_sweep.h"
#include "modes/mode_step_sweep.h"

namespace {

void BM_StepSweepPoints(benchmark::State& state) {
  enginetest::RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  device.SetJournalLimit(0);
  SignalGenerator generator(device);
  generator.Open(10000001);
  StepSweepSettings s;
  s.points = kStepSweepMaxPoints;
  s.dwellTime = 1e-6;
  const int kPoints = 200000;
  long long points = 0;
  for (auto _ : state) {
    RunSnapshot snapshot;
    ImpairmentProcessor processor;
    std::atomic<bool> streaming{true};
    std::atomic<int> trigger{0};
    NullRunEvents events;
    std::vector<c32> buffer;
    OutputContext::Parts p;
    p.device = &generator;
    p.snapshot = &snapshot;
    p.processor = &processor;
    p.streaming = &streaming;
    p.softwareTrigger = &trigger;
    p.events = &events;
    p.submitBuffer = &buffer;
    OutputContext ctx(p);
    long long seen = 0;
    device.SetHook([&](const enginetest::DeviceCall& c) {
      if (c.name == "pxgSetFrequency" && ++seen > kPoints) streaming.store(false);
    });
    StepSweepThread(ctx, s);
    device.SetHook({});
    points += kPoints;
  }
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepSweepPoints)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

struct LatencyCase {
  const char* name;
  TransmitLoop (*make)();
};

TransmitLoop MultitonePreset() { return [](OutputContext& c) { MultitoneThread(c, MultitoneSettings{}); }; }
TransmitLoop Multitone4001() {
  MultitoneSettings s;
  s.spacing = 1e4;
  s.toneCount = 4001;
  return [s](OutputContext& c) { MultitoneThread(c, s); };
}
TransmitLoop StepSweepPreset() { return [](OutputContext& c) { StepSweepThread(c, StepSweepSettings{}); }; }
TransmitLoop RampPreset() { return [](OutputContext& c) { RampSweepThread(c, RampSweepSettings{}); }; }
TransmitLoop RampOneSecond() {
  RampSweepSettings s;
  s.span = 40e6;
  s.sweepTime = 1.0;
  s.period = 1.0;
  return [s](OutputContext& c) { RampSweepThread(c, s); };
}
TransmitLoop AWGNPreset() { return [](OutputContext& c) { AWGNThread(c, AWGNSettings{}); }; }
TransmitLoop AWGNLongest() {
  AWGNSettings s;
  s.length = 0.2;
  return [s](OutputContext& c) { AWGNThread(c, s); };
}

const LatencyCase kCases[] = {
    {"multitone preset", MultitonePreset},   {"multitone 4001 x 10 kHz", Multitone4001},
    {"step sweep preset", StepSweepPreset},  {"ramp preset", RampPreset},
    {"ramp 1 s period", RampOneSecond},      {"awgn preset", AWGNPreset},
    {"awgn 40 MHz 200 ms", AWGNLongest},
};

void BM_RestartLatency(benchmark::State& state) {
  const LatencyCase& lc = kCases[state.range(0)];
  state.SetLabel(lc.name);
  benchrestart::Options options;
  options.mode = 4;
  options.modeName = lc.name;
  options.settle = std::chrono::milliseconds(50);
  benchrestart::MeasureRestartLatency(state, options, lc.make);
}
BENCHMARK(BM_RestartLatency)->DenseRange(0, 6)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
