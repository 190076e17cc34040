// float -> int16 and I/Q word packing against VOLK's volk_32f_s32f_convert_16i,
// in cache (8 Ki floats) and out of cache (16 Mi floats), each SIMD variant.
// Goal: the best variant within 1.1x of VOLK at both sizes.
#include <benchmark/benchmark.h>
#include <volk/volk.h>

#include <cstdint>
#include <vector>

#include "pxk/memory.h"
#include "pxk/simd.h"
#include "pxk/vector.h"

namespace {

// Owns the input floats and both output buffers of one size. n counts floats; the packed output
// holds n / 2 words, one per I/Q pair. Copying is deleted because a second owner would free the
// same buffers again.
struct Data {
  float* f = nullptr;
  short* s = nullptr;
  std::uint32_t* w = nullptr;
  int n = 0;
  explicit Data(int count) : n(count) {
    f = static_cast<float*>(pxk::AlignedMalloc(sizeof(float) * static_cast<std::size_t>(n)));
    s = static_cast<short*>(pxk::AlignedMalloc(sizeof(short) * static_cast<std::size_t>(n)));
    w = static_cast<std::uint32_t*>(pxk::AlignedMalloc(sizeof(std::uint32_t) * static_cast<std::size_t>(n / 2)));
    for (int i = 0; i < n; ++i) f[i] = 0.9f * static_cast<float>((i * 7919) % 2001 - 1000) / 1000.0f;
    // Writing the outputs here keeps first-touch page faults out of the timed loops.
    for (int i = 0; i < n; ++i) s[i] = 0;
    for (int i = 0; i < n / 2; ++i) w[i] = 0;
  }
  ~Data() {
    pxk::AlignedFree(f);
    pxk::AlignedFree(s);
    pxk::AlignedFree(w);
  }
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
};

// Both sets are built on the first call, whichever size is asked for, and then shared by all the
// benchmarks. Any n other than 8192 gets the large set, so callers take the count from d.n.
Data& Get(int n) {
  static Data small(8192);
  static Data large(16 << 20);
  return n == small.n ? small : large;
}

// Counts floats, not bytes, so an I/Q pair is two items and packing rates compare directly with
// conversion rates.
void Bytes(benchmark::State& st, int n) {
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * n);
}

void BM_Volk_32f_s32f_convert_16i(benchmark::State& st) {
  Data& d = Get(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    // The factor 32768 is 2^15, so an input of 0.5 becomes 16384.
    volk_32f_s32f_convert_16i(d.s, d.f, 32768.0f, static_cast<unsigned>(d.n));
    benchmark::ClobberMemory();
  }
  Bytes(st, d.n);
}
BENCHMARK(BM_Volk_32f_s32f_convert_16i)->Arg(8192)->Arg(16 << 20);

// range(1): 0 best, 1 scalar, 2 SSE, 3 AVX2, 4 AVX-512.
void BM_Convert_32f_16s(benchmark::State& st) {
  const auto path = static_cast<pxk::SimdPath>(st.range(1));
  if (!pxk::CpuHasSimdPath(path)) {
    st.SkipWithError("variant not on this CPU");
    return;
  }
  // Forced only after the CPU check, so the early return leaves the selection untouched.
  pxk::ForceSimdPath(path);
  Data& d = Get(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    pxk::Convert(d.f, d.s, d.n, -15);
    benchmark::ClobberMemory();
  }
  // Without this, the forced variant would stay selected for whatever runs next.
  pxk::ForceSimdPath(pxk::SimdPath::Best);
  Bytes(st, d.n);
}
BENCHMARK(BM_Convert_32f_16s)->ArgsProduct({{8192, 16 << 20}, {0, 1, 2, 3, 4}});

void BM_PackIQ16(benchmark::State& st) {
  const auto path = static_cast<pxk::SimdPath>(st.range(1));
  if (!pxk::CpuHasSimdPath(path)) {
    st.SkipWithError("variant not on this CPU");
    return;
  }
  pxk::ForceSimdPath(path);
  Data& d = Get(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    // The floats are read as interleaved I/Q pairs: 8192 floats give 4096 output words.
    pxk::PackIQ16(reinterpret_cast<const c32*>(d.f), 3, -2, 0xFFFFFFFEu, d.w, d.n / 2, -15);
    benchmark::ClobberMemory();
  }
  pxk::ForceSimdPath(pxk::SimdPath::Best);
  Bytes(st, d.n);
}
BENCHMARK(BM_PackIQ16)->ArgsProduct({{8192, 16 << 20}, {0, 1, 2, 3, 4}});

}  // namespace
