// The controller's restart latency with a real mode page: a control change
// on the GUI thread (the level) with the output on, the page at its preset
// settings (AM, multitone, digital modulation), against a device paced like
// the library's input ring. Measured from the setter call to the first
// block of the new run reaching the device: the snapshot of the controls and
// the page, the stop and join of the old run, the device-side settings, the
// new run's build and configuration and its first block.
//
// Counters: "worst_ms" over the iterations; "gui_block_ms" the longest the
// GUI thread went without serving its event loop from the change to that
// first block (the setter itself included), "gui_block_worst_ms" its worst.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/central_widget.h"
#include "digital/impairment_editor.h"
#include "dsp/pxg_mode.h"
#include "engine/testing/recording_device.h"
#include "offscreen_app.h"

namespace {

QApplication& App() { return benchapp::OffscreenAppWithoutServer("controller_bench"); }

long long SinceEpochNs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void BM_ControlChangeToFirstBlock(benchmark::State& state) {
  const auto mode = static_cast<PXGMode>(state.range(0));
  state.SetLabel(PXGModeName(mode));
  App();
  enginetest::RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  device.SetPaced(true);
  device.SetJournalLimit(0);
  SignalGenerator generator(device);
  generator.Open(10000001);
  ImpairmentWidget impairments;
  CentralWidget controller(generator, &impairments, nullptr);
  controller.Preset();
  controller.setRFEnabled(true);
  controller.setModEnabled(true);
  controller.SetMode(mode);
  controller.DeviceConnected();

  // Each run's first block: the first submission once the engine has started
  // the run that follows the change (the old one is joined by then).
  std::atomic<int> target{1 << 30};
  std::atomic<long long> firstBlockNs{0};
  device.SetHook([&](const enginetest::DeviceCall& call) {
    if (call.name == "pxgSubmitIQ" && controller.Engine().RunsStarted() >= target.load() && firstBlockNs.load() == 0)
      firstBlockNs.store(SinceEpochNs(call.time));
  });

  // A 1 ms timer: the longest gap between its ticks is the longest the GUI
  // thread was kept from its events.
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = clock.nsecsElapsed();
  qint64 longestGap = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
  });
  tick.start();

  double worstMs = 0.0;
  double blockSumMs = 0.0;
  double blockWorstMs = 0.0;
  double level = -20.0;
  int changes = 0;
  for (auto _ : state) {
    // The old run in its paced steady state (ring nearly full).
    while (device.Queued() < enginetest::RecordingDevice::kRingSamples - 1000000) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    firstBlockNs.store(0);
    target.store(controller.Engine().RunsStarted() + 1);
    level = level == -20.0 ? -21.0 : -20.0;
    QCoreApplication::processEvents();
    longestGap = 0;
    lastTick = clock.nsecsElapsed();
    const auto t0 = std::chrono::steady_clock::now();
    controller.setLevel(level);
    while (firstBlockNs.load() == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    longestGap = std::max(longestGap, clock.nsecsElapsed() - lastTick);
    const double seconds = static_cast<double>(firstBlockNs.load() - SinceEpochNs(t0)) * 1e-9;
    worstMs = std::max(worstMs, seconds * 1e3);
    blockSumMs += longestGap / 1e6;
    blockWorstMs = std::max(blockWorstMs, longestGap / 1e6);
    ++changes;
    state.SetIterationTime(seconds);
  }
  state.counters["worst_ms"] = worstMs;
  state.counters["gui_block_ms"] = changes > 0 ? blockSumMs / changes : 0.0;
  state.counters["gui_block_worst_ms"] = blockWorstMs;
  tick.stop();
  device.SetHook({});
  controller.Shutdown();
}
BENCHMARK(BM_ControlChangeToFirstBlock)
    ->ArgName("mode")
    ->Arg(PXG_MODE_AM)
    ->Arg(PXG_MODE_MULTITONE)
    ->Arg(PXG_MODE_DIGITAL_MOD)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
