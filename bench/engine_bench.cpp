// The output engine's hot path and its restart latency.
//
// BM_PlayContinuous: continuous playback at 54 MS/s against an instant sink
// that copies every block into a ring as the library does: the cyclic fill
// of the pattern by whole segments, the impairments with everything off and
// the copy. Reports samples per second and the heap allocations per block in
// steady state (plain builds; sanitizer builds do not count). The rate is
// per CPU second of the one playing thread, so a busy machine does not
// understate it.
//
// BM_RestartToFirstBlock: a settings change at 54 MS/s with a device paced
// like the library's ring: the time from RestartStream on the calling (GUI)
// thread to the first block of the new run reaching the device.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/opc.h"
#include "engine/output_engine.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "engine/testing/recording_device.h"
#include "quiet_device.h"
#include "restart_latency.h"

// ---- allocation count -------------------------------------------------------------
namespace {
std::atomic<long long> gAllocations{0};
}

#if !defined(PXG_SANITIZER_BUILD)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  void* p = __libc_memalign(alignment, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void free(void* p) { __libc_free(p); }
}
constexpr bool kCounting = true;
#else
constexpr bool kCounting = false;
#endif

namespace {

// The library's side of a submission, without a unit: the samples are
// copied into a ring of the library's size. Everything else answers 0.
class SinkDevice final : public QuietDevice {
 public:
  static constexpr int kRing = 10485760;
  SinkDevice() : ring_(kRing) {}

  std::atomic<bool>* stopFlag = nullptr;
  long long stopAfterBlocks = 0;
  long long blocks = 0;
  long long samples = 0;
  long long allocationsAtBlock2 = 0;
  long long allocationsAtLast = 0;

  PxgStatus pxgSubmitIQ(int, const float* iq, int n) override {
    const c32* s = reinterpret_cast<const c32*>(iq);
    int done = 0;
    while (done < n) {
      const int take = std::min(n - done, kRing - pos_);
      std::memcpy(ring_.data() + pos_, s + done, sizeof(c32) * static_cast<std::size_t>(take));
      pos_ = (pos_ + take) % kRing;
      done += take;
    }
    samples += n;
    ++blocks;
    if (blocks == 2) allocationsAtBlock2 = gAllocations.load();
    if (blocks >= stopAfterBlocks && stopFlag) {
      allocationsAtLast = gAllocations.load();
      stopFlag->store(false);
    }
    return 0;
  }

 private:
  std::vector<c32> ring_;
  int pos_ = 0;
};

void BM_PlayContinuous(benchmark::State& state) {
  const int patternLength = static_cast<int>(state.range(0));
  SinkDevice device;
  SignalGenerator generator(device);
  generator.Open(1);
  RunSnapshot snapshot;
  ImpairmentProcessor processor;
  std::atomic<bool> streaming{true};
  std::atomic<int> trigger{0};
  OPC opc;
  NullRunEvents events;
  std::vector<c32> submitBuffer;
  OutputContext::Parts parts;
  parts.device = &generator;
  parts.snapshot = &snapshot;
  parts.processor = &processor;
  parts.streaming = &streaming;
  parts.softwareTrigger = &trigger;
  parts.opc = &opc;
  parts.events = &events;
  parts.submitBuffer = &submitBuffer;
  OutputContext ctx(parts);
  ctx.Configure(GeneratorSettings{1e9, -20, 54e6, 0, 0, 0.0f});

  std::vector<c32> pattern(static_cast<std::size_t>(patternLength));
  for (int k = 0; k < patternLength; ++k) pattern[k] = c32(0.001f * k, -0.001f * k);
  constexpr int kBlocks = 60;  // one second of signal per iteration
  device.stopFlag = &streaming;
  for (auto _ : state) {
    streaming.store(true);
    device.stopAfterBlocks = device.blocks + kBlocks;
    ctx.PlayPattern(pattern.data(), patternLength, false, false);
    benchmark::DoNotOptimize(device.samples);
  }
  // Steady state: from the second block of all to the last (the first grows
  // the work buffer once).
  const long long steady = device.allocationsAtLast - device.allocationsAtBlock2;
  state.SetItemsProcessed(device.samples);
  // Shows that the count works at all (the set-up allocates).
  state.counters["allocs_seen"] = static_cast<double>(gAllocations.load());
  state.counters["allocs_per_block"] = kCounting ? static_cast<double>(steady) / static_cast<double>(device.blocks - 2) : -1.0;
}
BENCHMARK(BM_PlayContinuous)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_RestartToFirstBlock(benchmark::State& state) {
  benchrestart::Options options;
  options.mode = 13;
  options.modeName = "Arb";
  options.waitForFullRing = true;
  options.settle = std::chrono::milliseconds(10);
  benchrestart::MeasureRestartLatency(state, options, [] {
    return [](OutputContext& ctx) {
      ctx.Configure(GeneratorSettings{ctx.Snapshot().frequency, -20, 54e6, 0, 0, 0.0f});
      const std::vector<c32> pattern(100000, c32(0.5f, 0.0f));
      ctx.PlayPattern(pattern.data(), 100000, false, false);
    };
  });
}
BENCHMARK(BM_RestartToFirstBlock)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
