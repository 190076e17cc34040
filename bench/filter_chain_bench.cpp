// Output rate of the filter thread's per-block chain on one core: interpolate
// to the output rate, shift by the synthesiser residual, then correct I/Q
// imbalance with the image-reject filter pair (mode 0) or the single-point
// correction (mode 1). Blocks are one millisecond of input, as submitted.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "filter.h"
#include "filter_chain.h"
#include "freq_tuner.h"
#include "imbalance_correct_single.h"
#include "pxk/simd.h"

namespace {

struct Chain {
  ResampleState plan;
  std::unique_ptr<FilterMultiPass> interp = std::make_unique<FilterMultiPass>();
  IQFreqTuner_32fc tuner{0.0, 1048576, true};
  ImageRejectPair pair;
  ImbalanceCorrectSingle single;

  explicit Chain(double rate) : plan(GetResampleState(rate, false)) {
    interp->SetResampleState(plan);
    tuner.SetFreq(1234.5 / plan.outputRate);
    // Image-reject pair: short complex filters near an identity, as a
    // calibration would give them.
    c32 a[16], b[16];
    for (int i = 0; i < 16; ++i) {
      a[i] = c32(i == 7 ? 1.0f : 0.01f / (1 + i), 0.002f * i);
      b[i] = c32(i == 7 ? 0.98f : -0.01f / (1 + i), 0.001f * (16 - i));
    }
    pair.SetTaps(a, b, 16);
    single.SetImbalance(1.02f, 0.03f);
  }

  void Block(c32* in, c32* out, int n, int mode) {
    RunFilterChain(*interp, tuner, mode == 1 ? nullptr : &pair, mode == 1 ? &single : nullptr, in, n, out,
                   n * plan.ResampleRatio(), 0.5);
  }

  // The same work as three passes over the whole block, for comparison.
  void BlockThreePasses(c32* in, c32* out, int n, int mode) {
    const int outLen = n * plan.ResampleRatio();
    interp->Work(in, out, n, 0.5);
    tuner.Tune_I(out, outLen);
    if (mode == 1) {
      single.Adjust_I(out, outLen);
    } else {
      pair.Apply_I(out, outLen);
    }
  }
};

void BM_FilterChain(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0)) / 10.0;
  const int mode = static_cast<int>(state.range(1)) & 1;
  const bool threePasses = state.range(1) >= 2;
  Chain chain(rate);
  const int ratio = chain.plan.ResampleRatio();
  const int block = static_cast<int>(chain.plan.outputRate / 1000.0 / ratio);
  std::vector<c32> source(static_cast<std::size_t>(block));
  std::mt19937 rng(1);
  std::normal_distribution<float> g(0.0f, 0.3f);
  for (auto& v : source) v = c32(g(rng), g(rng));
  std::vector<c32> in(source.size());
  std::vector<c32> out(static_cast<std::size_t>(block) * ratio);
  for (auto _ : state) {
    in = source;  // Work scales its input in place
    if (threePasses)
      chain.BlockThreePasses(in.data(), out.data(), block, mode);
    else
      chain.Block(in.data(), out.data(), block, mode);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(block) * ratio);
  state.counters["MS/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * block * ratio / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

// Rates in tenths of samples per second: 54e6, 27e6, 10e6, 1e6, 12.5e3, and
// the top rate of each row of the plan (50e6 / ratio; 22e6 for factor 2). Mode 0/1: imbalance mode, tiled as
// the filter thread runs it; 2/3: the same as three passes over the block.
BENCHMARK(BM_FilterChain)
    ->ArgNames({"rate_x10", "mode"})
    ->ArgsProduct({{540000000, 270000000, 100000000, 10000000, 125000, 500000000, 220000000, 125000000, 62500000,
                    31250000, 15625000, 7812500, 3906250, 1953125, 976563, 488281, 244141},
                   {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

namespace {

// One stage of the chain alone, ns per output sample, for the stage-by-stage
// account: 0 interpolation, 1 tuner, 2 image-reject pair, 3 single-point.
void BM_Stage(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0)) / 10.0;
  const int stage = static_cast<int>(state.range(1));
  // 0 the automatic choice, else the forced variant: 1 scalar, 2 SSE, 3 AVX2, 4 AVX-512.
  const auto path = static_cast<pxk::SimdPath>(state.range(2));
  if (!pxk::CpuHasSimdPath(path)) {
    state.SkipWithError("this CPU lacks the variant");
    return;
  }
  pxk::ForceSimdPath(path);
  Chain chain(rate);
  const int ratio = chain.plan.ResampleRatio();
  const int block = static_cast<int>(chain.plan.outputRate / 1000.0 / ratio);
  std::vector<c32> in(static_cast<std::size_t>(block), c32(0.1f, -0.2f));
  std::vector<c32> out(static_cast<std::size_t>(block) * ratio, c32(0.3f, 0.1f));
  const int n = block * ratio;
  for (auto _ : state) {
    switch (stage) {
      case 0: chain.interp->Work(in.data(), out.data(), block, 1.0 / ratio); break;
      case 1: chain.tuner.Tune_I(out.data(), n); break;
      case 2: chain.pair.Apply_I(out.data(), n); break;
      default: chain.single.Adjust_I(out.data(), n); break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ns_per_out"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  pxk::ForceSimdPath(pxk::SimdPath::Best);
}

}  // namespace

BENCHMARK(BM_Stage)
    ->ArgNames({"rate_x10", "stage", "simd"})
    ->ArgsProduct({{500000000, 220000000, 125000000, 62500000, 7812500}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMicrosecond);
