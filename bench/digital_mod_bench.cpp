// Pattern builds of the digital-modulation mode and the per-block work of
// continuous FSK output.
//
// Goals: PN15 x os 8 with 33 RRC taps within 30 ms; the worst build, PN21 x
// os 64 with 2049 taps (134 M samples), within 5 s on one core and 3 GB of
// memory (the peak resident size is reported as a counter); the FSK rotation
// and Impair together at five times 54 MS/s or more, allocating nothing.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "generators/digital_mod.h"
#include "generators/fsk.h"
#include "generators/impairments.h"

namespace {

std::atomic<long> gAllocations{0};

double PeakResidentGB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / (1024.0 * 1024.0);
}

DigitalModSettings Settings(DigitalMod mod, int order, int os, int span, FilterType filter) {
  DigitalModSettings s;
  SetModulationType(s, mod);
  SetBitSource(s, order);
  SetOversample(s, os);
  SetSymbolRate(s, 54e6 / os);
  SetFilterLength(s, span);
  SetFilterType(s, filter);
  return s;
}

void BM_DigitalModPN15Os8Rrc33(benchmark::State& state) {
  const DigitalModSettings s = Settings(DigitalModQPSK, 15, 8, 4, FilterTypeRootRaisedCosine);
  for (auto _ : state) {
    ModPattern p = BuildDigitalModPattern(s);
    benchmark::DoNotOptimize(p.samples.ptr());
    if (!p.Ready()) state.SkipWithError("build refused");
  }
  state.counters["samples"] = 32767.0 * 8;
}
BENCHMARK(BM_DigitalModPN15Os8Rrc33)->Unit(benchmark::kMillisecond);

void BM_DigitalModWorstPN21Os64Taps2049(benchmark::State& state) {
  const DigitalModSettings s = Settings(DigitalModQAM16, 21, 64, 32, FilterTypeRootRaisedCosine);
  for (auto _ : state) {
    ModPattern p = BuildDigitalModPattern(s);
    benchmark::DoNotOptimize(p.samples.ptr());
    if (!p.Ready()) state.SkipWithError("build refused");
  }
  state.counters["peak_GB"] = PeakResidentGB();
}
BENCHMARK(BM_DigitalModWorstPN21Os64Taps2049)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FskWorstPN21Os64Taps2049(benchmark::State& state) {
  const DigitalModSettings s = Settings(DigitalMod16FSK, 21, 64, 32, FilterTypeGaussian);
  for (auto _ : state) {
    ModPattern p = BuildFskPattern(s);
    benchmark::DoNotOptimize(p.samples.ptr());
    if (!p.Ready()) state.SkipWithError("build refused");
  }
  state.counters["peak_GB"] = PeakResidentGB();
}
BENCHMARK(BM_FskWorstPN21Os64Taps2049)->Unit(benchmark::kMillisecond)->Iterations(2);

// One 10 ms block at 54 MS/s per iteration: rotate the repetition (with I/Q
// imbalance after the rotation), then Impair with AWGN and inversion on.
void BM_FskRotationAndImpair(benchmark::State& state) {
  DigitalModSettings s = Settings(DigitalMod4FSK, 15, 8, 4, FilterTypeGaussian);
  ModPattern p = BuildFskPattern(s);
  if (!p.Ready()) {
    state.SkipWithError("build refused");
    return;
  }
  ImpairmentSettings imp;
  imp.amplImbalanceDb = state.range(0) ? 0.5 : 0.0;
  imp.phaseImbalanceDeg = state.range(0) ? 2.0 : 0.0;
  imp.awgnEnabled = true;
  imp.invertSpectrum = true;
  const int block = 540000;
  FskRepeater rep;
  if (!rep.Init(std::move(p.samples), block, imp)) {
    state.SkipWithError("repeater refused");
    return;
  }
  ImpairmentProcessor proc;
  proc.CalculateAWGN(imp, 0.0, 54e6);
  std::vector<c32> send(static_cast<std::size_t>(block)), out(static_cast<std::size_t>(block));
  int pos = 0;
  long allocations = 0;
  for (auto _ : state) {
    const long before = gAllocations.load(std::memory_order_relaxed);
    const int count = std::min(block, rep.Length() - pos);
    rep.Read(pos, count, send.data());
    proc.Impair(imp, send.data(), out.data(), count);
    pos += count;
    if (pos == rep.Length()) {
      rep.Advance();
      pos = 0;
    }
    benchmark::DoNotOptimize(out.data());
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
  }
  state.SetItemsProcessed(state.iterations() * block);
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["x54MSps"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / 54e6,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FskRotationAndImpair)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// Counts every allocation of the process, so the per-block loop can show
// it makes none.
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
