// The 802.11ax, LTE and NR modes on this platform: how long a selection of
// one takes to report that the external library is missing (hidden, so the
// report is an error-log record rather than a box nobody closes), the peak
// memory across 1,000 such selections, and how long a run of the 802.11ax or
// LTE loop takes to end when the library makes nothing (recording device).

#include <benchmark/benchmark.h>

#include <QApplication>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "core/central_widget.h"
#include "core/hidden.h"
#include "digital/impairment_editor.h"
#include "dsp/error_queue.h"
#include "engine/opc.h"
#include "engine/testing/recording_device.h"
#include "engine/testing/run_testing.h"
#include "wireless/mode_lte.h"
#include "wireless/wlan_pages.h"
#include "offscreen_app.h"

namespace {

QApplication& App() { return benchapp::OffscreenAppWithoutServer("external_modes_bench"); }

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// One selection of mode 20, 21 or 22 in turn through SetMode while hidden.
void BM_SelectionToRecord(benchmark::State& state) {
  App();
  enginetest::RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  SignalGenerator generator(device);
  generator.Open(10000001);
  ImpairmentWidget impairments;
  CentralWidget controller(generator, &impairments, nullptr);
  Hidden::Set(true);
  const PXGMode modes[] = {PXG_MODE_WLAN_HE, PXG_MODE_LTE, PXG_MODE_NR};
  const long before = PeakRssKb();
  long long n = 0;
  for (auto _ : state) {
    controller.SetMode(modes[n++ % 3]);
    if (SysErr::GetErrorCount() == 0) state.SkipWithError("no record");
    SysErr::ClearErrors();
  }
  state.counters["peak_rss_growth_kb"] = static_cast<double>(PeakRssKb() - before);
  Hidden::Set(false);
  controller.Shutdown();
}
BENCHMARK(BM_SelectionToRecord)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// From the loop's start to its return, the library making nothing.
void BM_FailingLoopEnds(benchmark::State& state) {
  App();
  enginetest::RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  SignalGenerator generator(device);
  generator.Open(10000001);
  RunSnapshot snapshot;
  snapshot.modulationOn = true;
  snapshot.impairments.channelFilterEnabled = true;
  NullRunEvents events;
  enginetest::RunState run;
  std::unique_ptr<ModeWidget> page;
  if (state.range(0) == 0)
    page = std::make_unique<ModeViewWLANHE>();
  else
    page = std::make_unique<ModeViewLTE>();
  const TransmitLoop loop = page->MakeTransmitLoop();
  double worst = 0.0;
  for (auto _ : state) {
    run.streaming.store(true);
    OutputContext ctx(run.PartsFor(generator, snapshot, events));
    const auto start = std::chrono::steady_clock::now();
    loop(ctx);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["worst_ms"] = worst;
  state.SetLabel(state.range(0) == 0 ? "802.11ax" : "LTE");
}
BENCHMARK(BM_FailingLoopEnds)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
