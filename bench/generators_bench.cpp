// Speed of the bit and phase-noise generators that run once per output
// configuration: the phase-noise sequence at the impairment panel's 25 MS/s
// and one full period of the order-23 register.

#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/phase_noise_generator.h"
#include "dsp/prbs.h"

namespace {

// Every benchmark here rebuilds a whole sequence in each pass, so a figure reads as milliseconds
// per complete sequence. The order-23 register fill writes into a vector allocated beforehand; in
// the others the result object is constructed and destroyed inside the timed loop, so that cost is
// part of the figure.
void BM_PhaseNoiseImpairment25MSps(benchmark::State& state) {
  const QVector<PhaseNoiseImpairmentPoint> curve = GetDefaultPhaseNoiseCurve();
  for (auto _ : state) {
    DSP::Vec<c64> seq = GetPhaseNoiseImpairment(25e6, curve, kPhaseNoiseSequenceLength);
    benchmark::DoNotOptimize(seq.ptr());
  }
}
BENCHMARK(BM_PhaseNoiseImpairment25MSps)->Unit(benchmark::kMillisecond);

void BM_PRBS23FullPeriod(benchmark::State& state) {
  // 2^23 - 1 = 8,388,607 states, about 32 MiB of ints, allocated once so that the loop does not
  // pay for it.
  const int n = (1 << 23) - 1;
  std::vector<int> states(static_cast<std::size_t>(n));
  for (auto _ : state) {
    // Declared inside the loop so that every pass starts from state 1, even if the call advances
    // s.
    int s = 1;
    buildPRBS23(states.data(), n, s);
    benchmark::DoNotOptimize(states.data());
  }
}
BENCHMARK(BM_PRBS23FullPeriod)->Unit(benchmark::kMillisecond);

void BM_BitGeneratorOrder23(benchmark::State& state) {
  const int bitsPerSymbol = static_cast<int>(state.range(0));
  for (auto _ : state) {
    BitGenerator gen(23, bitsPerSymbol, 1);
    benchmark::DoNotOptimize(gen.Symbols().data());
  }
}
BENCHMARK(BM_BitGeneratorOrder23)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_PNSequenceOrder23(benchmark::State& state) {
  for (auto _ : state) {
    BitVector bits = GetPNSequence(23, 1);
    benchmark::DoNotOptimize(bits.data());
  }
}
BENCHMARK(BM_PNSequenceOrder23)->Unit(benchmark::kMillisecond);

void BM_PRBSStringOrder23(benchmark::State& state) {
  for (auto _ : state) {
    QString text = buildPRBSString(23, 1);
    benchmark::DoNotOptimize(text.constData());
  }
}
BENCHMARK(BM_PRBSStringOrder23)->Unit(benchmark::kMillisecond);

}  // namespace
