// The OFDM page's transmit loop: a setting change (a restart with a fresh
// copy of the page's configuration) to the first block of the new run at
// the preset settings (Simple, 1 ms idle). Goal: below 100 ms (worst_ms).

#include <benchmark/benchmark.h>

#include "restart_latency.h"
#include "wireless/ofdm_page.h"

namespace {

void BM_OFDMRestartLatency(benchmark::State& state) {
  OFDMRun run;
  run.config = GetOFDMConfig_Simple();
  run.idleSeconds = 0.001;
  benchrestart::Options options;
  options.mode = 9;
  options.modeName = QStringLiteral("OFDM");
  options.settle = std::chrono::milliseconds(50);
  benchrestart::MeasureRestartLatency(state, options, [run] { return MakeOFDMLoop(run); });
}
BENCHMARK(BM_OFDMRestartLatency)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
