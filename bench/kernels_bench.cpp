// Element-wise kernels on one block of 1 M complex samples, next to a memcpy
// of the same block: the kernels are meant to stay within 2x of the copy.
#include <benchmark/benchmark.h>

#include <cstring>

#include "pxk/memory.h"
#include "pxk/tone.h"
#include "pxk/vector.h"

namespace {

// Times one kernel per benchmark over a single set of aligned buffers, built on the first call to
// Bufs() and kept until the process exits. The blocks a and b serve only as inputs, while d, f and
// s are overwritten, so what a benchmark reads from those can depend on which ones ran before it.
// Finish turns the iterations into a byte rate.
constexpr int kN = 1 << 20;

struct Buffers {
  c32* a;
  c32* b;
  c32* d;
  float* f;
  short* s;
  Buffers() {
    a = static_cast<c32*>(pxk::AlignedMalloc(sizeof(c32) * kN));
    b = static_cast<c32*>(pxk::AlignedMalloc(sizeof(c32) * kN));
    d = static_cast<c32*>(pxk::AlignedMalloc(sizeof(c32) * kN));
    f = static_cast<float*>(pxk::AlignedMalloc(sizeof(float) * 2 * kN));
    s = static_cast<short*>(pxk::AlignedMalloc(sizeof(short) * 2 * kN));
    for (int i = 0; i < kN; ++i) {
      // The real part of b stays at 0.25, so the division benchmark never meets a zero divisor.
      a[i] = c32(0.001f * (i % 1000), -0.5f);
      b[i] = c32(0.25f, 0.0005f * (i % 2000));
      d[i] = c32(0, 0);
    }
    for (int i = 0; i < 2 * kN; ++i) f[i] = 0.7f * ((i % 3) - 1);
    std::memset(s, 0, sizeof(short) * 2 * kN);
  }
  ~Buffers() {
    pxk::AlignedFree(a);
    pxk::AlignedFree(b);
    pxk::AlignedFree(d);
    pxk::AlignedFree(f);
    pxk::AlignedFree(s);
  }
  // The destructor frees raw pointers, so a copy would free the same blocks twice.
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;
};

Buffers& Bufs() {
  static Buffers b;
  return b;
}

// Bytes of the output block per iteration, so every figure compares with the
// memcpy's.
void Finish(benchmark::State& st, std::size_t bytes) {
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(bytes));
}

void BM_Memcpy(benchmark::State& st) {
  Buffers& B = Bufs();
  for (auto _ : st) {
    std::memcpy(B.d, B.a, sizeof(c32) * kN);
    benchmark::ClobberMemory();
  }
  Finish(st, sizeof(c32) * kN);
}
BENCHMARK(BM_Memcpy);

// The call is pasted into the loop body and can use B and st; a comma outside parentheses would
// split it into extra macro arguments.
#define PXK_BENCH_C32(name, call)            \
  void BM_##name(benchmark::State& st) {     \
    Buffers& B = Bufs();                     \
    for (auto _ : st) {                      \
      call;                                  \
      benchmark::ClobberMemory();            \
    }                                        \
    Finish(st, sizeof(c32) * kN);            \
  }                                          \
  BENCHMARK(BM_##name)

PXK_BENCH_C32(Copy_32fc, pxk::Copy(B.a, B.d, kN));
PXK_BENCH_C32(Zero_32fc, pxk::Zero(B.d, kN));
PXK_BENCH_C32(Set_32fc, pxk::Set(c32(1, 2), B.d, kN));
PXK_BENCH_C32(Add_32fc, pxk::Add(B.a, B.b, B.d, kN));
PXK_BENCH_C32(Sub_32fc, pxk::Sub(B.a, B.b, B.d, kN));
PXK_BENCH_C32(Mul_32fc, pxk::Mul(B.a, B.b, B.d, kN));
PXK_BENCH_C32(Mul_32fc_inplace, pxk::Mul(B.d, B.b, B.d, kN));
PXK_BENCH_C32(AddC_32fc, pxk::AddC(B.a, c32(0.5f, -0.5f), B.d, kN));
PXK_BENCH_C32(MulC_32fc, pxk::MulC(B.a, c32(0.5f, -0.5f), B.d, kN));
PXK_BENCH_C32(Conj_32fc, pxk::Conj(B.a, B.d, kN));
PXK_BENCH_C32(Flip_32fc, pxk::Flip(B.a, B.d, kN));
PXK_BENCH_C32(Div_32fc, pxk::Div(B.a, B.b, B.d, kN));
PXK_BENCH_C32(Convert_32fc_16s, pxk::Convert(B.f, B.s, 2 * kN, -15));
PXK_BENCH_C32(Convert_16s_32f, pxk::Convert(B.s, B.f, 2 * kN, 15));
PXK_BENCH_C32(PowerSpectrum_32fc, pxk::PowerSpectrum(B.a, B.f, kN));
PXK_BENCH_C32(Abs_32fc, pxk::Abs(B.a, B.f, kN));
// The first kN floats of f serve as real parts and the next kN as imaginary parts.
PXK_BENCH_C32(RealToCplx_32f, pxk::RealToCplx(B.f, B.f + kN, B.d, kN));
// The sum is returned rather than stored, so DoNotOptimize is needed to keep it from being
// discarded.
PXK_BENCH_C32(Sum_32fc, benchmark::DoNotOptimize(pxk::Sum(B.a, kN)));
PXK_BENCH_C32(Sum_32f, benchmark::DoNotOptimize(pxk::Sum(B.f, 2 * kN)));
// The phase restarts at zero in each pass, so all passes generate the same tone.
PXK_BENCH_C32(Tone_32fc, {
  float ph = 0;
  pxk::Tone(B.d, kN, 1.0f, 0.1234f, &ph);
});
// Works in place on its own previous output, which a sine keeps within -1 to 1 however many passes
// run.
PXK_BENCH_C32(Sin_32f_2M, pxk::Sin(B.f, B.f, 2 * kN));

}  // namespace
