// Speed of the impairment processing: the once-per-run noise refill and
// phase-noise vector, and the per-block path every submitted sample takes.
// Goals: a refill and a phase-noise vector within 0.3 s each; Impair with
// everything on at five times 54 MS/s or more on one core, allocating nothing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "dsp/dsp.h"
#include "dsp/dsp_filters.h"
#include "generators/impairments.h"
#include "pxk/memory.h"

// Counts every operator new of the process, so that a benchmark can show that
// its timed loop allocates nothing.
namespace {
std::atomic<long> gAllocations{0};
}

void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

ImpairmentSettings AllOn() {
  ImpairmentSettings s;
  s.awgnEnabled = true;
  s.awgnSnrDb = 20.0;
  s.awgnBandwidth = 20e6;
  s.invertSpectrum = true;
  s.channelFilterEnabled = true;
  s.phaseImbalanceDeg = 1.0;
  s.amplImbalanceDb = 0.5;
  s.phaseNoiseEnabled = true;
  return s;
}

void BM_CalculateAWGN(benchmark::State& state) {
  const ImpairmentSettings s = AllOn();
  ImpairmentProcessor p;
  // The buffer is allocated (and its pages first touched) by the program's
  // first refill only; every run after that pays the refill below.
  p.CalculateAWGN(s, -6.0, 54e6);
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.CalculateAWGN(s, -6.0, 54e6));
  }
}
BENCHMARK(BM_CalculateAWGN)->Unit(benchmark::kMillisecond)->UseRealTime();

// A run's first refill, as the program's first run with noise has it: the
// processor and its 128 MB buffer are new, on memory fresh from the system.
void BM_CalculateAWGNFirstFill(benchmark::State& state) {
  const ImpairmentSettings s = AllOn();
  for (auto _ : state) {
    state.PauseTiming();
    pxk::ReleaseSpareBlock();
    auto p = std::make_unique<ImpairmentProcessor>();
    state.ResumeTiming();
    benchmark::DoNotOptimize(p->CalculateAWGN(s, -6.0, 54e6));
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
  }
  pxk::ReleaseSpareBlock();
}
BENCHMARK(BM_CalculateAWGNFirstFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PhaseNoiseVector(benchmark::State& state) {
  const ImpairmentSettings s = AllOn();
  DSP::Vec<c32> v;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GeneratePhaseNoiseImpairment(s, static_cast<double>(state.range(0)), v));
    benchmark::DoNotOptimize(v.ptr());
  }
}
BENCHMARK(BM_PhaseNoiseVector)->Arg(25000000)->Arg(54000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Blocks of a tenth of a second at 54 MS/s, as the playback loops submit
// them, through the noise addition and the conjugation.
void BM_ImpairBlock(benchmark::State& state) {
  const ImpairmentSettings s = AllOn();
  ImpairmentProcessor p;
  p.CalculateAWGN(s, -6.0, 54e6);
  const int n = static_cast<int>(state.range(0));
  std::vector<c32> in(static_cast<std::size_t>(n), c32(0.25f, -0.5f));
  std::vector<c32> out(static_cast<std::size_t>(n));
  const long before = gAllocations.load();
  for (auto _ : state) {
    p.Impair(s, in.data(), out.data(), n);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocations"] = static_cast<double>(gAllocations.load() - before);
  state.counters["MS/s"] = benchmark::Counter(static_cast<double>(n) * 1e-6 * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
  state.counters["x54MS/s"] = benchmark::Counter(
      static_cast<double>(n) / 54e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImpairBlock)->Arg(5400000)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

// The once-per-pattern step (imbalance and a 65-tap channel filter) over a
// pattern of a million samples.
void BM_ApplyChannelFilter(benchmark::State& state) {
  ImpairmentSettings s = AllOn();
  std::vector<c32> taps(65);
  DSP::GetLowpassFIRTaps_32fc(taps.data(), 65, 0.2f, DSP::WinBlackman, true);
  taps[3] = c32(0.01f, 0.02f);
  s.channelFilter = taps;
  std::vector<c32> pattern(1000000, c32(0.5f, 0.5f));
  for (auto _ : state) {
    ApplyChannelFilter(s, pattern.data(), static_cast<int>(pattern.size()));
    benchmark::DoNotOptimize(pattern.data());
  }
}
BENCHMARK(BM_ApplyChannelFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
