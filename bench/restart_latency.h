#pragma once
// Restart latency: the time from RestartStream on the calling (GUI) thread to
// the first block of the new run reaching a device paced like the library's
// ring, with the previous run of the same loop still filling it. Shared by
// the engine's and the modes' benchmarks so they all measure the same thing.
//
// Counters: "worst_ms" over the iterations and "peak_rss_MB", the process's
// peak resident size so far (run one case per process with
// --benchmark_filter to read the memory of that case).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/output_engine.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "engine/testing/recording_device.h"

namespace benchrestart {

struct Options {
  int mode = 1;
  QString modeName;
  // Before each restart, also wait until the paced ring is nearly full (the
  // run's steady state) rather than only for its first block.
  bool waitForFullRing = false;
  // Pause after that, so the previous run is well into its output.
  std::chrono::milliseconds settle{30};
};

inline long long SinceEpochNs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Each run's loop comes from `makeLoop` (a fresh loop per run, on a copy of
// its settings as a page hands it over); the run's frequency differs from
// the previous one's so every restart is a real change.
inline void MeasureRestartLatency(benchmark::State& state, const Options& options,
                                  const std::function<TransmitLoop()>& makeLoop) {
  enginetest::RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  device.SetPaced(true);
  device.SetJournalLimit(0);
  SignalGenerator generator(device);
  generator.Open(10000001);
  OutputEngine engine(generator);

  std::atomic<int> target{1};
  std::atomic<int> currentRun{0};
  std::atomic<long long> firstBlockNs{0};
  device.SetHook([&](const enginetest::DeviceCall& call) {
    if (call.name == "pxgSubmitIQ" && currentRun.load() == target.load() && firstBlockNs.load() == 0)
      firstBlockNs.store(SinceEpochNs(call.time));
  });
  int runId = 0;
  auto snapshot = [&] {
    auto s = std::make_shared<RunSnapshot>();
    s->modulationOn = true;
    s->mode = options.mode;
    s->modeName = options.modeName;
    s->frequency = 1e9 + runId;
    const int id = ++runId;
    s->loop = [id, &currentRun, loop = makeLoop()](OutputContext& ctx) {
      currentRun.store(id);
      loop(ctx);
    };
    return OutputEngine::SnapshotPtr(s);
  };
  engine.StartStreaming(snapshot());
  double worstMs = 0.0;
  for (auto _ : state) {
    while (firstBlockNs.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (options.waitForFullRing)
      while (device.Queued() < enginetest::RecordingDevice::kRingSamples - 1000000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(options.settle);
    firstBlockNs.store(0);
    target.store(runId + 1);
    const auto t0 = std::chrono::steady_clock::now();
    engine.RestartStream(snapshot());
    while (firstBlockNs.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double seconds = static_cast<double>(firstBlockNs.load() - SinceEpochNs(t0)) * 1e-9;
    worstMs = std::max(worstMs, seconds * 1e3);
    state.SetIterationTime(seconds);
  }
  engine.Shutdown();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["worst_ms"] = worstMs;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace benchrestart
