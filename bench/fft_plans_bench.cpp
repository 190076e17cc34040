// Transform plans against FFTW_MEASURE: the kernels' Dft at every power of
// two from 256 to 65536 next to a plan FFTW measured itself for that size
// (goal: within 1.2x), and FIR cost per output sample against the tap count.
//
// With measured plans (the default here) the program's own path is taken:
// a fresh private folder, each size's first use made with the estimate and
// measured in the background, and the timed plan made once that finished
// (BM_Dft32's "first_use_ms": how long that took; on a loaded machine the
// child at the lowest priority takes longer). Set PXG_FFT_ESTIMATE=1 to see
// estimate plans instead.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pxk/fft.h"
#include "pxk/fir.h"
#include "pxk/memory.h"

namespace {

bool Estimate() {
  const char* e = std::getenv("PXG_FFT_ESTIMATE");
  return e && e[0] == '1';
}

struct TempFolder {
  std::string path;
  TempFolder() {
    char tmpl[] = "/tmp/pxg_fft_bench_XXXXXX";
    if (const char* d = mkdtemp(tmpl)) path = std::string(d) + "/pxg";
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
  }
};

void PreparePlans() {
  static TempFolder folder;
  static const bool once = [] {
    if (!Estimate()) pxk::UseMeasuredFftPlans(folder.path);
    return true;
  }();
  (void)once;
}

// The first use of a size (an estimate, and the request to measure it),
// then the wait for the background measurement; seconds, -1 when it did
// not come within ten minutes.
double FirstUseOnce(int n) {
  const auto t0 = std::chrono::steady_clock::now();
  { pxk::Dft32 first(n, pxk::kFftNoDiv); }
  while (!pxk::MeasuredFftPlanReady(n)) {
    if (std::chrono::steady_clock::now() - t0 > std::chrono::minutes(10)) return -1.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Google Benchmark calls a benchmark function several times; only the first
// call of a size sees its first use, so the figure is kept per size.
double FirstUse(int n) {
  static std::map<int, double> seen;
  if (Estimate()) return 0.0;
  if (const auto it = seen.find(n); it != seen.end()) return it->second;
  const double s = FirstUseOnce(n);
  seen[n] = s;
  return s;
}

struct Block {
  c32* in;
  c32* out;
  explicit Block(int n) {
    in = static_cast<c32*>(pxk::AlignedMalloc(sizeof(c32) * static_cast<std::size_t>(n)));
    out = static_cast<c32*>(pxk::AlignedMalloc(sizeof(c32) * static_cast<std::size_t>(n)));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < n; ++i) in[i] = c32(u(rng), u(rng));
  }
  ~Block() {
    pxk::AlignedFree(in);
    pxk::AlignedFree(out);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
};

void BM_Dft32(benchmark::State& st) {
  PreparePlans();
  const int n = static_cast<int>(st.range(0));
  st.counters["first_use_ms"] = 1e3 * FirstUse(n);
  Block b(n);
  pxk::Dft32 dft(n, pxk::kFftNoDiv);
  for (auto _ : st) {
    dft.Forward(b.in, b.out);
    benchmark::ClobberMemory();
  }
  st.counters["ns_per_point"] = benchmark::Counter(static_cast<double>(st.iterations()) * n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FftwMeasure(benchmark::State& st) {
  PreparePlans();
  const int n = static_cast<int>(st.range(0));
  Block b(n);
  fftwf_plan p;
  {
    std::lock_guard<std::mutex> lock(pxk::FftPlannerMutex());
    p = fftwf_plan_dft_1d(n, reinterpret_cast<fftwf_complex*>(b.in), reinterpret_cast<fftwf_complex*>(b.out),
                          FFTW_FORWARD, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
  }
  // Measuring may have written the input; refill it.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int i = 0; i < n; ++i) b.in[i] = c32(u(rng), u(rng));
  for (auto _ : st) {
    fftwf_execute(p);
    benchmark::ClobberMemory();
  }
  {
    std::lock_guard<std::mutex> lock(pxk::FftPlannerMutex());
    fftwf_destroy_plan(p);
  }
  st.counters["ns_per_point"] = benchmark::Counter(static_cast<double>(st.iterations()) * n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Dft32)->RangeMultiplier(2)->Range(256, 65536);
BENCHMARK(BM_FftwMeasure)->RangeMultiplier(2)->Range(256, 65536);

// Complex samples through a FIR of real (0) or complex (1) taps, by default
// the automatic choice (third argument: the algorithm forced).
void BM_FirTaps(benchmark::State& st) {
  PreparePlans();
  const int taps = static_cast<int>(st.range(0));
  const bool cplx = st.range(1) != 0;
  const auto alg = st.range(2) >= 0 ? static_cast<pxk::FirAlgorithm>(st.range(2)) : pxk::FirAlgorithm::Auto;
  constexpr int kN = 1 << 16;
  std::vector<c32> h(static_cast<std::size_t>(taps));
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-1, 1);
  for (c32& t : h) t = c32(u(rng), cplx ? u(rng) : 0.0f);
  Block b(kN);
  pxk::FirComplex32 fir;
  fir.SetTaps(h.data(), taps, alg);
  for (auto _ : st) {
    fir.Filter(b.in, b.out, kN);
    benchmark::ClobberMemory();
  }
  st.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(st.iterations()) * kN,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["fft"] = fir.UsesFft() ? 1 : 0;
}
BENCHMARK(BM_FirTaps)
    ->ArgNames({"taps", "complex", "alg"})
    ->ArgsProduct({{8, 12, 13, 16, 24, 32, 33, 48, 64, 96, 128, 192, 256, 257, 384, 512, 513, 768, 1024}, {0, 1}, {-1}});

// Every tap count from 8 to 1024: the largest ratio of cost per sample
// between neighbouring tap counts, and where it lies. Each count is timed as
// the fastest of several short runs, which a busy machine disturbs far less
// than one long run. Second argument 0: the automatic choice; 1: the former
// fixed hand-over (direct up to 32 real or 12 complex taps) for comparison.
// PXG_FIR_SWEEP_TABLE=1 prints every count's cost to stderr.
void BM_FirHandOverSteps(benchmark::State& st) {
  PreparePlans();
  const bool cplx = st.range(0) != 0;
  const bool fixedRule = st.range(1) != 0;
  constexpr int kN = 1 << 15;
  constexpr int kRuns = 3;
  Block b(kN);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<c32> h(1024);
  for (c32& t : h) t = c32(u(rng), cplx ? u(rng) : 0.0f);
  const char* table = std::getenv("PXG_FIR_SWEEP_TABLE");
  double worst = 0.0;
  int worstAt = 0;
  constexpr int kPasses = 6;
  std::vector<double> cost(1025, 1e30);
  std::vector<char> usesFft(1025, 0);
  for (auto _ : st) {
    // Passes over every count, a few seconds apart, so that a burst of other
    // work on the machine spoils at most one pass of a count.
    for (int pass = 0; pass < kPasses; ++pass) {
      for (int taps = 8; taps <= 1024; ++taps) {
        pxk::FirAlgorithm alg = pxk::FirAlgorithm::Auto;
        if (fixedRule) alg = taps <= (cplx ? 12 : 32) ? pxk::FirAlgorithm::Direct : pxk::FirAlgorithm::Fft;
        pxk::FirComplex32 fir;
        fir.SetTaps(h.data(), taps, alg);
        usesFft[static_cast<std::size_t>(taps)] = fir.UsesFft();
        for (int r = 0; r < kRuns; ++r) {
          const auto t0 = std::chrono::steady_clock::now();
          fir.Filter(b.in, b.out, kN);
          benchmark::ClobberMemory();
          const auto t1 = std::chrono::steady_clock::now();
          double& c = cost[static_cast<std::size_t>(taps)];
          c = std::min(c, std::chrono::duration<double, std::nano>(t1 - t0).count() / kN);
        }
      }
    }
  }
  for (int taps = 8; taps <= 1024; ++taps) {
    const double c = cost[static_cast<std::size_t>(taps)];
    if (table && table[0] == '1')
      std::fprintf(stderr, "%s taps %4d %s %.3f ns\n", cplx ? "complex" : "real", taps,
                   usesFft[static_cast<std::size_t>(taps)] ? "fft" : "direct", c);
    if (taps > 8) {
      const double before = cost[static_cast<std::size_t>(taps) - 1];
      const double step = std::max(c / before, before / c);
      if (step > worst) {
        worst = step;
        worstAt = taps;
      }
    }
  }
  st.counters["worst_step"] = worst;
  st.counters["at_taps"] = worstAt;
}
BENCHMARK(BM_FirHandOverSteps)
    ->ArgNames({"complex", "fixed"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The overlap-save block the automatic choice takes against every block it
// could have taken (powers of two from twice the taps to 65536), each timed
// as the fastest of several short runs, the blocks taken in turn pass after
// pass so that a busy spell of the machine falls on all of them: "ratio" is
// the chosen block's cost over the best one's (goal: at most 1.15). The
// forced runs of the chosen size are the same filter and count for it too,
// so the chosen block is judged on as many runs as the best; the fastest of
// more runs alone would otherwise make the best look better by noise.
// PXG_FIR_BLOCK_TABLE=1 prints every block's cost to stderr.
void BM_FirBlockChoice(benchmark::State& st) {
  PreparePlans();
  const int taps = static_cast<int>(st.range(0));
  const bool cplx = st.range(1) != 0;
  constexpr int kN = 1 << 17;
  constexpr int kRuns = 5;
  Block b(kN);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<c32> h(static_cast<std::size_t>(taps));
  for (c32& t : h) t = c32(u(rng), cplx ? u(rng) : 0.0f);
  // Plans for every candidate are made (and, measured plans on, measured in
  // the background) before anything is timed.
  std::vector<int> blocks;
  for (int L = 64; L <= 65536; L *= 2)
    if (L >= 2 * taps) blocks.push_back(L);
  auto timed = [&](int L) {
    pxk::ForceOverlapSaveBlock(L);
    pxk::FirComplex32 fir;
    fir.SetTaps(h.data(), taps, pxk::FirAlgorithm::Fft);
    pxk::ForceOverlapSaveBlock(0);
    double best = 1e30;
    for (int r = 0; r < kRuns; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      fir.Filter(b.in, b.out, kN);
      benchmark::ClobberMemory();
      best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kN);
    }
    return std::make_pair(best, fir.FftBlock());
  };
  for (int L : blocks) FirstUse(L);
  double chosen = 0, best = 1e30;
  int chosenL = 0, bestL = 0;
  std::map<int, double> each;
  for (auto _ : st) {
    for (int pass = 0; pass < 5; ++pass) {
      for (int L : blocks) {
        const double c = timed(L).first;
        if (c < best) best = c, bestL = L;
        each[L] = pass == 0 ? c : std::min(each[L], c);
      }
      const auto a = timed(0);
      chosen = pass == 0 ? a.first : std::min(chosen, a.first);
      chosenL = a.second;
    }
  }
  if (const auto it = each.find(chosenL); it != each.end()) chosen = std::min(chosen, it->second);
  if (const char* table = std::getenv("PXG_FIR_BLOCK_TABLE"); table && table[0] == '1')
    for (const auto& [L, c] : each)
      std::fprintf(stderr, "%s taps %4d block %5d %.3f ns%s\n", cplx ? "complex" : "real", taps, L, c,
                   L == chosenL ? " (chosen)" : "");
  st.counters["chosen_L"] = chosenL;
  st.counters["best_L"] = bestL;
  st.counters["ratio"] = chosen / best;
}
BENCHMARK(BM_FirBlockChoice)
    ->ArgNames({"taps", "complex"})
    ->ArgsProduct({{65, 129, 257, 513, 1024, 2049, 4096}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Both algorithms forced, to fit the direct form's cost against the
// transforms' (Direct 1, Fft 2).
BENCHMARK(BM_FirTaps)
    ->Name("BM_FirForced")
    ->ArgNames({"taps", "complex", "alg"})
    ->ArgsProduct({{8, 12, 16, 24, 32, 48, 64, 96, 128}, {0, 1}, {1, 2}});

}  // namespace
