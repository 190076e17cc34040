// Transform plans against FFTW_MEASURE: the kernels' Dft at every power of
// two from 256 to 65536 next to a plan FFTW measured itself for that size
// (goal: within 1.2x), and FIR cost per output sample against the tap count.
//
// With measured plans (the default here) the wisdom of the user's data
// folder is used, made first when missing (that takes a minute). Set
// PXG_FFT_ESTIMATE=1 to see estimate plans instead.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

#include "pxk/fft.h"
#include "pxk/fir.h"
#include "pxk/memory.h"

namespace {

bool Estimate() {
  const char* e = std::getenv("PXG_FFT_ESTIMATE");
  return e && e[0] == '1';
}

void PreparePlans() {
  static const bool once = [] {
    if (Estimate()) return true;
    const std::string folder = pxk::DefaultFftWisdomFolder();
    if (!pxk::UseMeasuredFftPlans(folder, false)) {
      pxk::MeasureFftWisdom(folder, 6, 17);
      pxk::UseMeasuredFftPlans(folder, false);
    }
    return true;
  }();
  (void)once;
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

// Complex samples through a FIR of real (0) or complex (1) taps, Auto choice.
void BM_FirTaps(benchmark::State& st) {
  PreparePlans();
  const int taps = static_cast<int>(st.range(0));
  const bool cplx = st.range(1) != 0;
  constexpr int kN = 1 << 16;
  std::vector<c32> h(static_cast<std::size_t>(taps));
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-1, 1);
  for (c32& t : h) t = c32(u(rng), cplx ? u(rng) : 0.0f);
  Block b(kN);
  pxk::FirComplex32 fir;
  fir.SetTaps(h.data(), taps);
  for (auto _ : st) {
    fir.Filter(b.in, b.out, kN);
    benchmark::ClobberMemory();
  }
  st.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(st.iterations()) * kN,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["fft"] = fir.UsesFft() ? 1 : 0;
}
BENCHMARK(BM_FirTaps)->ArgsProduct({{8, 12, 13, 16, 24, 32, 33, 48, 64, 96, 128, 192, 256, 257, 384, 512, 513, 768, 1024},
                                    {0, 1}});

}  // namespace
