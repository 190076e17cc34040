// Speed of the filter, transform and random kernels that run on every
// settings change: the AWGN buffer's filtering and noise, and the FFT.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <vector>

#include "dsp/dsp_filters.h"
#include "pxk/fft.h"
#include "pxk/fir.h"
#include "pxk/memory.h"

namespace {

constexpr int kNoiseSamples = 16777216;

std::vector<c32> Noise(int n) {
  std::vector<c32> v(static_cast<std::size_t>(n));
  DSP::RandGaussDirect_32f(reinterpret_cast<float*>(v.data()), 2 * n, 0.0f, 1.0f, 0);
  return v;
}

// 65 real taps over the 16,777,216-sample noise buffer, as a plain stream.
void BM_Fir65RealTaps16M(benchmark::State& state) {
  const auto alg = static_cast<pxk::FirAlgorithm>(state.range(0));
  std::vector<c32> x = Noise(kNoiseSamples), y(x.size());
  std::vector<float> taps(65);
  DSP::GetLowpassFIRTaps_32f(taps.data(), 65, 0.2f, DSP::WinBlackman, true);
  pxk::FirComplex32 fir;
  fir.SetTaps(taps.data(), 65, alg);
  for (auto _ : state) {
    fir.Filter(x.data(), y.data(), kNoiseSamples);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * kNoiseSamples);
}
BENCHMARK(BM_Fir65RealTaps16M)
    ->Arg(static_cast<int>(pxk::FirAlgorithm::Auto))
    ->Arg(static_cast<int>(pxk::FirAlgorithm::Direct))
    ->Arg(static_cast<int>(pxk::FirAlgorithm::Fft))
    ->Unit(benchmark::kMillisecond);

// The AWGN panel's exact path: complex taps with zero imaginary parts from
// the low-pass design, cyclic filtering in place.
void BM_AwgnCyclicFilter16M(benchmark::State& state) {
  std::vector<c32> x = Noise(kNoiseSamples);
  std::vector<c32> taps(65);
  DSP::GetLowpassFIRTaps_32fc(taps.data(), 65, 0.2f, DSP::WinBlackman, true);
  DSP::FIR_32fc fir;
  fir.SetTaps(taps.data(), 65);
  for (auto _ : state) {
    CyclicFilter_I(fir, x.data(), kNoiseSamples);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * kNoiseSamples);
}
BENCHMARK(BM_AwgnCyclicFilter16M)->Unit(benchmark::kMillisecond);

// 33,554,432 Gaussian floats (I and Q of the noise buffer).
void BM_Gauss33M(benchmark::State& state) {
  std::vector<float> v(2 * static_cast<std::size_t>(kNoiseSamples));
  for (auto _ : state) {
    DSP::RandGaussDirect_32f(v.data(), 2 * kNoiseSamples, 0.0f, 1.0f, 0);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * kNoiseSamples);
}
BENCHMARK(BM_Gauss33M)->Unit(benchmark::kMillisecond);

// 2048-point complex FFT through the DSP object next to FFTW's own figure for
// the same plan (same flags, aligned out-of-place buffers).
void BM_Fft2048Object(benchmark::State& state) {
  DSP::FFT_32fc fft(11, static_cast<int>(state.range(0)), DSP::AlgHintAccurate);
  auto* a = static_cast<c32*>(pxk::AlignedMalloc(2048 * sizeof(c32)));
  auto* b = static_cast<c32*>(pxk::AlignedMalloc(2048 * sizeof(c32)));
  for (int i = 0; i < 2048; ++i) a[i] = c32(float(i % 7), float(i % 3));
  for (auto _ : state) {
    fft.FwdFFT(a, b);
    benchmark::DoNotOptimize(b);
  }
  pxk::AlignedFree(a);
  pxk::AlignedFree(b);
}
BENCHMARK(BM_Fft2048Object)->Arg(8)->Arg(1);

void BM_Fft2048FftwPlan(benchmark::State& state) {
  auto* a = static_cast<fftwf_complex*>(pxk::AlignedMalloc(2048 * sizeof(c32)));
  auto* b = static_cast<fftwf_complex*>(pxk::AlignedMalloc(2048 * sizeof(c32)));
  fftwf_plan p;
  {
    std::lock_guard<std::mutex> lock(pxk::FftPlannerMutex());
    p = fftwf_plan_dft_1d(2048, a, b, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  for (int i = 0; i < 2048; ++i) {
    a[i][0] = float(i % 7);
    a[i][1] = float(i % 3);
  }
  for (auto _ : state) {
    fftwf_execute(p);
    benchmark::DoNotOptimize(b);
  }
  {
    std::lock_guard<std::mutex> lock(pxk::FftPlannerMutex());
    fftwf_destroy_plan(p);
  }
  pxk::AlignedFree(a);
  pxk::AlignedFree(b);
}
BENCHMARK(BM_Fft2048FftwPlan);

// Direct form against overlap-save by tap count, to place the automatic
// switch between them. Args: taps, complex taps (0/1), algorithm.
void BM_FirCrossover(benchmark::State& state) {
  const int taps = static_cast<int>(state.range(0));
  const bool cplx = state.range(1) != 0;
  const auto alg = static_cast<pxk::FirAlgorithm>(state.range(2));
  const int n = 1 << 20;
  std::vector<c32> x = Noise(n), y(x.size());
  std::vector<c32> h(static_cast<std::size_t>(taps));
  for (int i = 0; i < taps; ++i) h[static_cast<std::size_t>(i)] = c32(1.0f / taps, cplx ? 0.5f / taps : 0.0f);
  pxk::FirComplex32 fir;
  fir.SetTaps(h.data(), taps, alg);
  for (auto _ : state) {
    fir.Filter(x.data(), y.data(), n);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FirCrossover)
    ->ArgsProduct({{8, 16, 24, 32, 48, 64, 96}, {0, 1},
                   {static_cast<int>(pxk::FirAlgorithm::Direct), static_cast<int>(pxk::FirAlgorithm::Fft)}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
