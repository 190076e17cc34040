// The per-block work of the digital-modulation page's continuous FSK loop,
// through the loop itself: each repetition rotated to continue the phase
// (I/Q imbalance after the rotation), then Impair (AWGN and spectrum
// inversion) and the submission, against a device that only takes the
// samples. Goal: five times 54 MS/s or more, allocating nothing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "digital/digital_mod_loop.h"
#include "quiet_device.h"
#include "engine/opc.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "generators/digital_mod.h"
#include "generators/fsk.h"

namespace {

std::atomic<long> gAllocations{0};

// Takes samples and ends the run once it has taken `target` of them.
class SinkDevice final : public QuietDevice {
 public:
  std::atomic<bool>* streaming = nullptr;
  long long target = 0;
  long long taken = 0;

  PxgStatus pxgSubmitIQ(int, const float* iq, int n) override {
    benchmark::DoNotOptimize(iq);
    taken += n;
    if (taken >= target) streaming->store(false);
    return 0;
  }
};

// Each iteration streams 0.1 s at 54 MS/s (ten blocks) through the loop.
void BM_ContinuousFskLoop(benchmark::State& state) {
  DigitalModSettings s;
  SetModulationType(s, DigitalMod4FSK);
  SetBitSource(s, 15);
  SetOversample(s, 8);
  SetSymbolRate(s, 54e6 / 8);
  SetFilterType(s, FilterTypeGaussian);
  ModPattern p = BuildFskPattern(s);
  if (!p.Ready()) {
    state.SkipWithError("build refused");
    return;
  }
  RunSnapshot snap;
  snap.impairments.amplImbalanceDb = state.range(0) ? 0.5 : 0.0;
  snap.impairments.phaseImbalanceDeg = state.range(0) ? 2.0 : 0.0;
  snap.impairments.awgnEnabled = true;
  snap.impairments.invertSpectrum = true;

  SinkDevice device;
  SignalGenerator generator(device);
  generator.Open(1);
  ImpairmentProcessor processor;
  std::atomic<bool> streaming{true};
  std::atomic<int> trigger{0};
  OPC opc;
  NullRunEvents events;
  std::vector<c32> submitBuffer;
  device.streaming = &streaming;
  OutputContext::Parts parts;
  parts.device = &generator;
  parts.snapshot = &snap;
  parts.processor = &processor;
  parts.streaming = &streaming;
  parts.softwareTrigger = &trigger;
  parts.opc = &opc;
  parts.events = &events;
  parts.submitBuffer = &submitBuffer;
  OutputContext ctx(parts);
  ctx.CalculateAWGN(p.PowerDb(), p.sampleRate);

  const int block = static_cast<int>(p.sampleRate / 100.0);
  FskRepeater repeater;
  if (!repeater.Init(std::move(p.samples), block, snap.impairments)) {
    state.SkipWithError("repeater refused");
    return;
  }
  std::vector<c32> send(static_cast<std::size_t>(block));
  submitBuffer.resize(static_cast<std::size_t>(block));  // grown once, as after the first block
  const long long perIteration = 10LL * block;
  long allocations = 0;
  for (auto _ : state) {
    device.taken = 0;
    device.target = perIteration;
    streaming.store(true);
    const long before = gAllocations.load(std::memory_order_relaxed);
    StreamFskRepetitions(ctx, repeater, block, send.data());
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
  }
  state.SetItemsProcessed(state.iterations() * perIteration);
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["x54MSps"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * perIteration / 54e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ContinuousFskLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Counts every allocation of the process, so the loop can show it makes none.
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
