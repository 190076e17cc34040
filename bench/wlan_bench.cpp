// WLAN packet generators and their per-symbol kernels.
//
// Goals: the pages' default packets (64 bytes; 54 Mb/s, HT MCS 7, VHT MCS 8)
// each within 5 ms; an HT MCS 0 packet of 65,535 bytes (20,166 symbols, about
// 1.6 M samples, built below the generator's length checks, which refuse it
// as an HT-mixed packet) within 150 ms, with its peak memory reported; the
// 64-point symbol transform and the mappers as symbols per second; and no
// allocation per data symbol (the allocations of a packet do not grow with
// its symbol count).

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "generators/wlan.h"

namespace {

std::atomic<long> gAllocations{0};

BitVector Payload(int bytes) {
  std::mt19937 rng(7);
  BitVector v(8 * bytes);
  for (int i = 0; i < v.Size(); ++i) v[i] = static_cast<uint8_t>(rng() & 1u);
  return v;
}

void BM_WlanNonHTDefault(benchmark::State& state) {
  WLAN_NonHT_TxCfg cfg;  // 54 Mb/s, window 16
  const BitVector p = Payload(64);
  for (auto _ : state) {
    DSP::Vec<c32> x = wlanNonHTCreateSignal(cfg, p);
    benchmark::DoNotOptimize(x.ptr());
  }
}
BENCHMARK(BM_WlanNonHTDefault)->Unit(benchmark::kMicrosecond);

void BM_WlanHTDefault(benchmark::State& state) {
  WLAN_HT_TxCfg cfg;  // MCS 7, long guard interval, window 16
  const BitVector p = Payload(64);
  for (auto _ : state) {
    DSP::Vec<c32> x = wlanHTCreateSignal(cfg, p);
    benchmark::DoNotOptimize(x.ptr());
  }
}
BENCHMARK(BM_WlanHTDefault)->Unit(benchmark::kMicrosecond);

void BM_WlanVHTDefault(benchmark::State& state) {
  WLAN_VHT_TxCfg cfg;  // MCS 8, long guard interval, window 16
  const BitVector p = Payload(64);
  for (auto _ : state) {
    DSP::Vec<c32> x = wlanVHTCreateSignal(cfg, p);
    benchmark::DoNotOptimize(x.ptr());
  }
}
BENCHMARK(BM_WlanVHTDefault)->Unit(benchmark::kMicrosecond);

// Peak resident growth of one build, measured in a child process (the high
// water mark of this process already holds everything run before).
double PeakBuildMB(const WLAN_HT_TxCfg& cfg, const BitVector& p) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    auto field = [](const char* key) {
      FILE* f = std::fopen("/proc/self/status", "r");
      char line[256];
      long kb = -1;
      while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atol(line + std::strlen(key));
      if (f) std::fclose(f);
      return kb;
    };
    // Large blocks from fresh pages, the heap's free memory returned, and the
    // high water mark (inherited) reset to the present size: the growth is
    // then what the build holds at its peak.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    malloc_trim(0);
    if (FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", c);
      std::fclose(c);
    }
    const long before = field("VmRSS:");
    DSP::Vec<c32> x = wlan_detail::BuildHTPacket(cfg, p, nullptr);
    benchmark::DoNotOptimize(x.ptr());
    const double mb = static_cast<double>(field("VmHWM:") - before) / 1024.0;
    (void)!write(fds[1], &mb, sizeof mb);
    _exit(0);
  }
  close(fds[1]);
  double mb = -1;
  if (read(fds[0], &mb, sizeof mb) != static_cast<ssize_t>(sizeof mb)) mb = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return mb;
}

void BM_WlanHTMcs0MaxPayload(benchmark::State& state) {
  WLAN_HT_TxCfg cfg;
  cfg.mcs = 0;
  const BitVector p = Payload(65535);
  const double peak = PeakBuildMB(cfg, p);
  int samples = 0;
  for (auto _ : state) {
    DSP::Vec<c32> x = wlan_detail::BuildHTPacket(cfg, p, nullptr);
    samples = x.Size();
    benchmark::DoNotOptimize(x.ptr());
  }
  state.counters["samples"] = samples;
  state.counters["peak_MB"] = peak;
  state.counters["packet_MB"] = samples * static_cast<double>(sizeof(c32)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_WlanHTMcs0MaxPayload)->Unit(benchmark::kMillisecond);

// Allocations of a packet at two lengths: their difference per added data
// symbol.
void BM_WlanAllocationsPerDataSymbol(benchmark::State& state) {
  WLAN_HT_TxCfg cfg;
  cfg.mcs = 4;
  const BitVector small = Payload(200), large = Payload(4000);
  const int nsSmall = wlanHTVHTTiming(200, MCS_HT_20M[4], false, false).nsym;
  const int nsLarge = wlanHTVHTTiming(4000, MCS_HT_20M[4], false, false).nsym;
  double perSymbol = 0;
  for (auto _ : state) {
    const long a0 = gAllocations.load();
    DSP::Vec<c32> x = wlanHTCreateSignal(cfg, small);
    const long a1 = gAllocations.load();
    DSP::Vec<c32> y = wlanHTCreateSignal(cfg, large);
    const long a2 = gAllocations.load();
    benchmark::DoNotOptimize(x.ptr());
    benchmark::DoNotOptimize(y.ptr());
    perSymbol = static_cast<double>((a2 - a1) - (a1 - a0)) / (nsLarge - nsSmall);
    state.counters["allocs_small"] = static_cast<double>(a1 - a0);
    state.counters["allocs_large"] = static_cast<double>(a2 - a1);
  }
  state.counters["allocs_per_symbol"] = perSymbol;
}
BENCHMARK(BM_WlanAllocationsPerDataSymbol)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WlanSymbolFFT64(benchmark::State& state) {
  DSP::FFT_32fc fft(6, DSP::FFT_DIV_INV_BY_N, DSP::AlgHintAccurate);
  DSP::Vec<c32> f(64), t(64);
  for (int i = 0; i < 64; ++i) f[i] = c32(static_cast<float>(i % 3) - 1.0f, static_cast<float>(i % 5) - 2.0f);
  for (auto _ : state) {
    wlanSymbolToTime(fft, f.ptr(), t.ptr());
    benchmark::DoNotOptimize(t.ptr());
  }
  state.SetItemsProcessed(state.iterations());  // symbols
}
BENCHMARK(BM_WlanSymbolFFT64);

// One HT symbol's 52 values per iteration, by modulation.
void BM_WlanMapper(benchmark::State& state) {
  const auto mod = static_cast<WLANModType>(state.range(0));
  const int bitsPer = mod == WLAN_MOD_BPSK ? 1 : 2 * static_cast<int>(state.range(0));
  const BitVector bits = Payload(52);  // 416 bits, enough for QAM256
  c32 out[52];
  for (auto _ : state) {
    wlanMapInto(bits.data(), 52, mod, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());  // OFDM symbols
  state.counters["bits_per_value"] = bitsPer;
}
BENCHMARK(BM_WlanMapper)->DenseRange(0, 4);

}  // namespace

// Every allocation of the process, operator new and the aligned blocks of the
// sample vectors alike.
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return memalign(alignment, n);
}
