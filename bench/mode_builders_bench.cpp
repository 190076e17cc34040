// Host-side cost of the basic modes' waveform builders: what a restart spends
// before its first block (each mode at its preset values and at its heaviest
// settings), the step sweep's plan rate, and the peak memory of the largest
// pulse, ramp and noise patterns (run one filter per process for a clean
// "peak_rss_MB": it is the process's high-water mark).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "generators/analog.h"
#include "generators/awgn_mode.h"
#include "generators/debug_tone.h"
#include "generators/multitone.h"
#include "generators/pulse.h"
#include "generators/sweeps.h"

namespace {

double PeakRssMB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0.0;
  char line[256];
  double kb = 0.0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
  }
  std::fclose(f);
  return kb / 1024.0;
}

void Report(benchmark::State& state, const FinishedWaveform& w) {
  state.counters["samples"] = w.samples.Size();
  state.counters["pattern_MB"] = w.samples.Size() * 8.0 / 1048576.0;
  state.counters["peak_rss_MB"] = PeakRssMB();
}

// ---- restart latency at the preset values ----------------------------------

void BM_PresetAM(benchmark::State& state) {
  FinishedWaveform w;
  for (auto _ : state) {
    w = BuildAM(AMSettings{});
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_PresetAM)->Unit(benchmark::kMillisecond);

void BM_PresetFM(benchmark::State& state) {
  FinishedWaveform w;
  for (auto _ : state) {
    w = BuildFM(FMSettings{});
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_PresetFM)->Unit(benchmark::kMillisecond);

void BM_PresetPulse(benchmark::State& state) {
  FinishedWaveform w;
  for (auto _ : state) {
    w = BuildPulse(PulseSettings{});
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_PresetPulse)->Unit(benchmark::kMillisecond);

void BM_PresetMultitone(benchmark::State& state) {
  FinishedWaveform w;
  for (auto _ : state) {
    w = BuildMultitone(MultitoneSettings{});
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_PresetMultitone)->Unit(benchmark::kMillisecond);

void BM_PresetRampSweep(benchmark::State& state) {
  FinishedWaveform w;
  for (auto _ : state) {
    w = BuildRampSweep(RampSweepSettings{});
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_PresetRampSweep)->Unit(benchmark::kMillisecond);

void BM_PresetAWGN(benchmark::State& state) {
  FinishedWaveform w;
  for (auto _ : state) {
    w = BuildAWGN(AWGNSettings{});
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_PresetAWGN)->Unit(benchmark::kMillisecond);

void BM_PresetStepSweep(benchmark::State& state) {
  StepSweepPlan plan;
  for (auto _ : state) {
    PlanStepSweep(StepSweepSettings{}, 0.0, {}, plan);
    DSP::Vec<c32> carrier = MakeStepSweepCarrier();
    benchmark::DoNotOptimize(carrier.ptr());
  }
}
BENCHMARK(BM_PresetStepSweep)->Unit(benchmark::kMillisecond);

void BM_PresetDebug(benchmark::State& state) {
  for (auto _ : state) {
    const DebugPlan p = PlanDebug(DebugSettings{});
    DebugToneSource src(p.blockLength);
    benchmark::DoNotOptimize(src.Next(0.25));
  }
}
BENCHMARK(BM_PresetDebug)->Unit(benchmark::kMillisecond);

// One 10 ms debug block at 54 MS/s: must take well under 10 ms to keep up.
void BM_DebugToneBlock(benchmark::State& state) {
  DebugSettings s;
  s.sampleRate = 54e6;
  DebugToneSource src(PlanDebug(s).blockLength);
  for (auto _ : state) benchmark::DoNotOptimize(src.Next(0.37));
  state.SetItemsProcessed(state.iterations() * src.BlockLength());
}
BENCHMARK(BM_DebugToneBlock)->Unit(benchmark::kMillisecond);

// ---- heaviest settings ---------------------------------------------------------

// 4001 tones at 10 kHz: 2,560,000 samples at 50 MS/s; goal 200 ms.
void BM_Multitone4001Tones(benchmark::State& state) {
  MultitoneSettings s;
  s.toneCount = 4001;
  s.spacing = 10e3;
  s.phase = static_cast<MultiTonePhase>(state.range(0));
  FinishedWaveform w;
  for (auto _ : state) {
    w = BuildMultitone(s);
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_Multitone4001Tones)->Arg(MultiTonePhaseParabolic)->Arg(MultiTonePhaseRandom)->Unit(benchmark::kMillisecond);

// Spacing so narrow that the pattern reaches its cap.
void BM_MultitoneNarrowSpacing(benchmark::State& state) {
  MultitoneSettings s;
  s.toneCount = 4001;
  s.spacing = 1.0;
  FinishedWaveform w;
  for (auto _ : state) {
    w = BuildMultitone(s);
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_MultitoneNarrowSpacing)->Unit(benchmark::kMillisecond)->Iterations(1);

// Step-sweep points planned per second (10001 points).
void BM_StepSweepPlanThroughput(benchmark::State& state) {
  StepSweepSettings s;
  s.points = 10001;
  s.sweepType = StepSweepFreqAndAmpl;
  s.startLevel = -40;
  s.stopLevel = 0;
  StepSweepPlan plan;
  for (auto _ : state) {
    PlanStepSweep(s, 0.0, [](double f) { return f * 1e-10; }, plan);
    benchmark::DoNotOptimize(plan.points.data());
  }
  state.SetItemsProcessed(state.iterations() * s.points);
}
BENCHMARK(BM_StepSweepPlanThroughput)->Unit(benchmark::kMicrosecond);

// Largest patterns: 1 s pulse period (40 MS), 1 s ramp period (50 MS), 0.2 s of
// 40 MHz noise (10 MS).
void BM_LargestPulse(benchmark::State& state) {
  PulseSettings s;
  s.width = 0.5;
  s.period = 1.0;
  FinishedWaveform w;
  for (auto _ : state) {
    w = FinishedWaveform{};
    w = BuildPulse(s);
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_LargestPulse)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LargestRamp(benchmark::State& state) {
  RampSweepSettings s;
  s.period = 1.0;
  s.sweepTime = 1.0;
  FinishedWaveform w;
  for (auto _ : state) {
    w = FinishedWaveform{};
    w = BuildRampSweep(s);
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_LargestRamp)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LargestAWGN(benchmark::State& state) {
  AWGNSettings s;
  s.length = 0.2;
  FinishedWaveform w;
  for (auto _ : state) {
    w = FinishedWaveform{};
    w = BuildAWGN(s);
    benchmark::DoNotOptimize(w.samples.ptr());
  }
  Report(state, w);
}
BENCHMARK(BM_LargestAWGN)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
