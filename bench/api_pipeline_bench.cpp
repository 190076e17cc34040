// The library's sample pipeline against the instant simulated instrument:
// sustained pxgSubmitIQ throughput per interpolation plan and imbalance mode
// (as a multiple of real time), allocations per block, resident memory of one
// open device, and the latency of a frequency change while streaming.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device.h"
#include "devsim.h"
#include "lib.h"
#include "pxg_api.h"
#include "pxk/memory.h"

namespace {

std::atomic<long> gAllocations{0};
// Counting walks the stack of every allocation, which costs far more than
// the allocation: only the benchmark that reports the count turns it on.
std::atomic<bool> gCounting{false};
thread_local bool tInHook = false;

// True when one of the callers lies in the simulated instrument, whose own
// bookkeeping (it stands in for the kernel's USB stack) is not the library's.
bool FromSimulator() {
  void* frames[12];
  const int n = backtrace(frames, 12);
  for (int k = 1; k < n; ++k) {
    Dl_info info;
    if (dladdr(frames[k], &info) && info.dli_fname && std::strstr(info.dli_fname, "devsim")) return true;
  }
  return false;
}

}  // namespace

// Counts the allocations of the library and the caller, so the steady-state
// pipeline can be shown to allocate nothing per block.
void* operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed) && !tInHook) {
    tInHook = true;
    if (!FromSimulator()) gAllocations.fetch_add(1, std::memory_order_relaxed);
    tInHook = false;
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr char kSerial[] = "10000001";

int OpenUnit(const char* pace = "instant") {
  devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", pace, ""});
  libseam::SetVirtualSleep(true);
  // A private cache folder, removed when the program ends.
  struct TempHome {
    std::string path;
    TempHome() {
      char tmpl[] = "/tmp/pxg_bench_XXXXXX";
      if (const char* d = mkdtemp(tmpl)) path = d;
    }
    ~TempHome() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static const TempHome home;
  libseam::SetHomeDirectory(home.path);
  int h = -1;
  if (pxgOpenDeviceBySerial(&h, 10000001) < 0) return -1;
  return h;
}

std::vector<float> Noise(int n) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-0.7f, 0.7f);
  std::vector<float> iq(2 * static_cast<size_t>(n));
  for (float& v : iq) v = u(rng);
  return iq;
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Arguments: sample rate, imbalance mode. Each iteration submits half a
// second of input in blocks of 10 ms and waits until the unit has it all.
void BM_SubmitIQ(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  const int h = OpenUnit();
  if (h < 0) {
    state.SkipWithError("no unit");
    return;
  }
  pxgSetImbalanceCorrectionMode(h, static_cast<PxgImbalanceCorrectionMode>(mode));
  pxgSetSampleRate(h, rate);
  pxgSetFrequency(h, 2400.001e6);
  pxgSetLevel(h, -10.0);
  const int block = std::max(1, static_cast<int>(rate / 100.0));
  const long perIteration = std::max(static_cast<long>(rate / 2.0), static_cast<long>(block));
  const std::vector<float> iq = Noise(block);
  // Warm-up: every buffer of the pipeline has been touched once.
  for (long sent = 0; sent < perIteration; sent += block) pxgSubmitIQ(h, iq.data(), block);
  pxgFlushAndWait(h);

  long samples = 0;
  long allocations = 0;
  double seconds = 0;
  gCounting.store(true);
  for (auto _ : state) {
    const long a0 = gAllocations.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (long sent = 0; sent < perIteration; sent += block) pxgSubmitIQ(h, iq.data(), block);
    pxgFlushAndWait(h);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    allocations += gAllocations.load() - a0;
    samples += perIteration;
  }
  state.counters["x_realtime"] = static_cast<double>(samples) / seconds / rate;
  gCounting.store(false);
  state.counters["allocs_per_block"] = static_cast<double>(allocations) / (static_cast<double>(samples) / block);
  state.SetItemsProcessed(samples);
  pxgCloseDevice(h);
}
BENCHMARK(BM_SubmitIQ)
    ->ArgsProduct({{54000000, 10000000, 1000000, 12500}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// CPU time of this process's filter thread so far (ns), from the scheduler's
// own account; -1 when there is no such thread.
long long FilterThreadCpuNs() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::string comm;
    if (FILE* f = std::fopen((task.path() / "comm").c_str(), "r")) {
      char buf[64] = {};
      if (std::fgets(buf, sizeof buf, f)) comm = buf;
      std::fclose(f);
    }
    if (comm.rfind("pxg-filter", 0) != 0) continue;
    long long ns = -1;
    if (FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r")) {
      if (std::fscanf(f, "%lld", &ns) != 1) ns = -1;
      std::fclose(f);
    }
    return ns;
  }
  return -1;
}

// Every row of the interpolation plan at its top output rate (50 MS/s, or
// 44 MS/s for the factor-2 row), both imbalance modes: input rate over real
// time by wall time (the whole pipeline to the instant unit) and by the
// filter thread's CPU time alone. Args: plan row (0..11), imbalance mode.
void BM_PlanRow(benchmark::State& state) {
  static const int kRatios[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};
  const double rate = (state.range(0) == 1 ? 44e6 : 50e6) / kRatios[state.range(0)];
  const int mode = static_cast<int>(state.range(1));
  const int h = OpenUnit();
  if (h < 0) {
    state.SkipWithError("no unit");
    return;
  }
  pxgSetImbalanceCorrectionMode(h, static_cast<PxgImbalanceCorrectionMode>(mode));
  pxgSetSampleRate(h, rate);
  pxgSetFrequency(h, 2400.001e6);
  pxgSetLevel(h, -10.0);
  const int block = std::max(1, static_cast<int>(rate / 100.0));
  const long perIteration = std::max(static_cast<long>(rate / 4.0), static_cast<long>(block));
  const std::vector<float> iq = Noise(block);
  for (long sent = 0; sent < perIteration; sent += block) pxgSubmitIQ(h, iq.data(), block);
  pxgFlushAndWait(h);

  long samples = 0;
  double seconds = 0;
  long long filterNs = 0;
  for (auto _ : state) {
    const long long c0 = FilterThreadCpuNs();
    const auto t0 = std::chrono::steady_clock::now();
    for (long sent = 0; sent < perIteration; sent += block) pxgSubmitIQ(h, iq.data(), block);
    pxgFlushAndWait(h);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    filterNs += FilterThreadCpuNs() - c0;
    samples += perIteration;
  }
  state.counters["x_rt_wall"] = static_cast<double>(samples) / seconds / rate;
  state.counters["x_rt_filter_cpu"] = static_cast<double>(samples) / (static_cast<double>(filterNs) * 1e-9) / rate;
  state.counters["filter_ns_per_out"] = static_cast<double>(filterNs) / (static_cast<double>(samples) * kRatios[state.range(0)]);
  state.SetItemsProcessed(samples);
  pxgCloseDevice(h);
}
BENCHMARK(BM_PlanRow)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// What a device's buffers add to the open: the sample rings and the rest
// of the real-time path are made resident when the device is built, so the
// first pass over them never waits on a page fault. Each iteration builds a
// device on memory fresh from the system.
void BM_DeviceBuffersReady(benchmark::State& state) {
  for (auto _ : state) {
    pxk::ReleaseSpareBlock();
    const auto t0 = std::chrono::steady_clock::now();
    auto device = std::make_unique<pxg::Device>();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    device.reset();
  }
  pxk::ReleaseSpareBlock();
}
BENCHMARK(BM_DeviceBuffersReady)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// CPU time of every thread of the process so far (s).
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The open of a unit (instant pace, settle sleeps virtual) and its first
// run: a short block submitted and played out. Arg 0: on memory fresh from
// the system (the first open of a program); arg 1: on the blocks a closed
// device left (a reopen). The wall time of an open on a loaded machine is
// mostly waits for the scheduler (each transfer to the unit crosses
// threads); its CPU time, of all threads, is what the library spends.
void BM_OpenAndFirstBlock(benchmark::State& state) {
  const bool fresh = state.range(0) == 0;
  const std::vector<float> iq = Noise(1000);
  double openS = 0, firstS = 0, openCpuS = 0;
  int n = 0;
  for (auto _ : state) {
    if (fresh) pxk::ReleaseSpareBlock();
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int h = OpenUnit();
    const auto t1 = std::chrono::steady_clock::now();
    openCpuS += ProcessCpuSeconds() - c0;
    if (h < 0) {
      state.SkipWithError("no unit");
      return;
    }
    pxgSubmitIQ(h, iq.data(), 1000);
    pxgFlushAndWait(h);
    const auto t2 = std::chrono::steady_clock::now();
    openS += std::chrono::duration<double>(t1 - t0).count();
    firstS += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    ++n;
    pxgCloseDevice(h);
  }
  state.counters["open_ms"] = 1e3 * openS / n;
  state.counters["open_cpu_ms"] = 1e3 * openCpuS / n;
  state.counters["first_block_ms"] = 1e3 * firstS / n;
}
BENCHMARK(BM_OpenAndFirstBlock)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Where the open of a calibrated unit goes: the settle waits the unit needs
// (SPI mode on and off, the clock generator's registers; counted on the
// library's virtual clock, not slept), the requests to the unit, and the
// rest, which is the library's own. Arg 0: the first open on this computer
// (the calibration read from the unit's flash); 1: with the calibration
// cache the first open left.
void BM_OpenProfile(benchmark::State& state) {
  const bool cached = state.range(0) == 1;
  double openS = 0, cpuS = 0, settleMs = 0;
  devsim::Counters unit0{}, unit1{};
  int n = 0;
  for (auto _ : state) {
    struct Home {
      std::string path;
      Home() {
        char tmpl[] = "/tmp/pxg_bench_XXXXXX";
        if (const char* d = mkdtemp(tmpl)) path = d;
      }
      ~Home() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
      }
    } home;
    devsim::Reset(devsim::Config{"PXG41:10000001", "", "instant", ""});
    libseam::SetVirtualSleep(true);
    libseam::SetHomeDirectory(home.path);
    int h = -1;
    if (cached) {
      if (pxgOpenDeviceBySerial(&h, 10000001) < 0) break;
      pxgCloseDevice(h);
    }
    devsim::GetCounters(kSerial, &unit0);
    const std::uint64_t slept0 = libseam::VirtualSleptMs();
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int status = pxgOpenDeviceBySerial(&h, 10000001);
    openS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpuS += ProcessCpuSeconds() - c0;
    settleMs += static_cast<double>(libseam::VirtualSleptMs() - slept0);
    devsim::GetCounters(kSerial, &unit1);
    if (status < 0) {
      state.SkipWithError("no unit");
      return;
    }
    ++n;
    pxgCloseDevice(h);
  }
  if (n == 0) return;
  state.counters["open_ms"] = 1e3 * openS / n;
  state.counters["open_cpu_ms"] = 1e3 * cpuS / n;
  state.counters["settle_ms"] = settleMs / n;
  state.counters["control_requests"] = static_cast<double>(unit1.controlRequests - unit0.controlRequests);
  state.counters["page_reads"] = static_cast<double>(unit1.pageReads - unit0.pageReads);
}
BENCHMARK(BM_OpenProfile)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// Resident memory of one open device after it has streamed through both of
// its rings once.
void BM_OpenDeviceResidentMemory(benchmark::State& state) {
  for (auto _ : state) {
    const long before = ResidentKiB();
    const int h = OpenUnit();
    if (h < 0) {
      state.SkipWithError("no unit");
      return;
    }
    pxgSetSampleRate(h, 50e6);
    const std::vector<float> iq = Noise(500000);
    for (int k = 0; k < 24; ++k) pxgSubmitIQ(h, iq.data(), 500000);
    pxgFlushAndWait(h);
    state.counters["resident_MiB"] = static_cast<double>(ResidentKiB() - before) / 1024.0;
    pxgCloseDevice(h);
  }
}
BENCHMARK(BM_OpenDeviceResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Wall time from pxgSetFrequency until the unit plays the retune, on a unit
// that plays at its real rate, with 50 ms of samples queued ahead of the
// change and the stream going on behind it.
void BM_FrequencyChangeLatency(benchmark::State& state) {
  const int h = OpenUnit("realtime");
  if (h < 0) {
    state.SkipWithError("no unit");
    return;
  }
  pxgSetSampleRate(h, 10e6);
  const int block = 100000;
  const std::vector<float> iq = Noise(block);
  double total = 0;
  int changes = 0;
  for (auto _ : state) {
    for (int k = 0; k < 5; ++k) pxgSubmitIQ(h, iq.data(), block);
    devsim::ClearEvents(kSerial);
    const auto t0 = std::chrono::steady_clock::now();
    pxgSetFrequency(h, changes % 2 ? 1.0e9 : 1.1e9);
    for (int k = 0; k < 5; ++k) pxgSubmitIQ(h, iq.data(), block);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
      for (const devsim::Event& e : devsim::Events(kSerial))
        if (e.kind == "lmx") seen = true;
      if (!seen) pxgSubmitIQ(h, iq.data(), 10000);  // 1 ms more of stream
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++changes;
    pxgAbort(h);
  }
  state.counters["latency_ms"] = 1e3 * total / changes;
  pxgCloseDevice(h);
}
BENCHMARK(BM_FrequencyChangeLatency)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
