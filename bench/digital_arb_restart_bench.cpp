// Restart latency of the digital-modulation page's loops (a constellation
// type and FSK) and of the arb page's loop: the time from a settings change
// (RestartStream on the calling, GUI, thread) to the first block of the new
// run reaching a device paced like the library's ring, with the previous run
// of the same loop still filling it. Each run's loop is the one the page
// hands the controller, on a copy of its settings.
//
// Cases: the digital page at its preset (QPSK, 1 Msym/s, root raised cosine)
// and the same with 2-FSK and 4-FSK; the arb page at its preset with a
// waveform of 1 M samples (a tone, as loaded from a file) and of 50 M
// samples (1 s at 50 MS/s).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "digital/digital_mod_loop.h"
#include "dsp/custom_iq_state.h"
#include "generators/arb_state.h"
#include "generators/digital_mod_settings.h"
#include "modes/arb_loops.h"
#include "restart_latency.h"

namespace {

TransmitLoop Digital(DigitalMod type) {
  DigitalModSettings s = DigitalModPreset(getQPSKMod());
  if (type != DigitalModQPSK) SetModulationType(s, type);
  return MakeDigitalModLoop(s);
}

// The arb state after a load of `n` samples of a tone, at the page's preset.
std::shared_ptr<const ArbState> ArbWithTone(std::int64_t n) {
  ArbSettings settings;
  auto state = std::make_shared<ArbState>();
  ArbPreset(settings, *state);
  std::vector<c32> tone(static_cast<std::size_t>(n));
  for (std::int64_t k = 0; k < n; ++k) {
    const double phase = 2.0 * M_PI * 0.01 * static_cast<double>(k % 100);
    tone[static_cast<std::size_t>(k)] = c32(static_cast<float>(0.5 * std::cos(phase)), static_cast<float>(0.5 * std::sin(phase)));
  }
  if (!LoadArbIQ(*state, tone).ok) return nullptr;
  return state;
}

struct Case {
  const char* name;
  std::function<std::function<TransmitLoop()>()> prepare;  // once per case; then one loop per run
};

std::function<TransmitLoop()> ArbLoops(std::int64_t n) {
  std::shared_ptr<const ArbState> state = ArbWithTone(n);
  if (state == nullptr) return nullptr;
  ArbSettings settings;
  ArbState presetOnly;  // the preset's settings record comes with a state
  ArbPreset(settings, presetOnly);
  return [state, settings] {
    return TransmitLoop([state, settings](OutputContext& ctx) { ArbThread(ctx, *state, settings); });
  };
}

const Case kCases[] = {
    {"digital_preset_QPSK", [] { return std::function<TransmitLoop()>([] { return Digital(DigitalModQPSK); }); }},
    {"digital_preset_2FSK", [] { return std::function<TransmitLoop()>([] { return Digital(DigitalMod2FSK); }); }},
    {"digital_preset_4FSK", [] { return std::function<TransmitLoop()>([] { return Digital(DigitalMod4FSK); }); }},
    {"arb_preset_1M", [] { return ArbLoops(1000000); }},
    {"arb_preset_50M", [] { return ArbLoops(50000000); }},
};

void BM_RestartLatency(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  const std::function<TransmitLoop()> loops = c.prepare();
  if (!loops) {
    state.SkipWithError("the waveform was refused");
    return;
  }
  benchrestart::Options options;
  options.mode = state.range(0) < 3 ? 8 : 13;
  options.modeName = c.name;
  benchrestart::MeasureRestartLatency(state, options, loops);
}
BENCHMARK(BM_RestartLatency)
    ->DenseRange(0, static_cast<int>(sizeof(kCases) / sizeof(kCases[0])) - 1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
