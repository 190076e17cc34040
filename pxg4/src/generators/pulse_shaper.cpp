#include "generators/pulse_shaper.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dsp.h"
#include "dsp/dsp_filters.h"
#include "dsp/dsp_vec.h"

namespace {

template <typename T>
struct FirOf;
template <>
struct FirOf<c32> {
  using Type = DSP::FIR_32fc;
};
template <>
struct FirOf<float> {
  using Type = DSP::FIR_32f;
};

// Symbols per chunk: the chunk's output (chunk x os samples) stays in cache
// while every phase writes into it.
constexpr int kChunkSymbols = 2048;

bool KeepGoing(const std::atomic<bool>* running) { return running == nullptr || running->load(std::memory_order_relaxed); }

template <typename T>
bool Shape(const T* symbols, int S, const float* taps, int nTaps, int os, T* out, const std::atomic<bool>* running) {
  if (symbols == nullptr || out == nullptr || taps == nullptr || S < 1 || os < 1 || nTaps < 1) return false;
  const std::int64_t N64 = static_cast<std::int64_t>(S) * os;
  if (N64 > INT32_MAX) return false;
  const int N = static_cast<int>(N64);
  const int delay = nTaps / 2;
  const int J = (nTaps + os - 1) / os;  // longest phase
  const int P = J - 1;                  // symbols of history before symbol 0

  // Phase r holds h[r], h[r + os], ...; phases past the last tap are empty.
  using Fir = typename FirOf<T>::Type;
  std::vector<std::unique_ptr<Fir>> fir(static_cast<std::size_t>(os));
  std::vector<float> phaseTaps(static_cast<std::size_t>(J));
  for (int r = 0; r < os; ++r) {
    int len = 0;
    for (int k = r; k < nTaps; k += os) phaseTaps[static_cast<std::size_t>(len++)] = taps[k];
    if (len == 0) continue;
    fir[static_cast<std::size_t>(r)] = std::make_unique<Fir>();
    fir[static_cast<std::size_t>(r)]->SetTaps(phaseTaps.data(), len);
  }

  // The symbols preceded by the P that come before symbol 0 in the repeating
  // stream (taken cyclically, so also when there are fewer than P symbols).
  const int extLen = S + P;
  DSP::Vec<T> ext(extLen);
  for (int i = 0; i < P; ++i) {
    const int src = static_cast<int>(((static_cast<std::int64_t>(i - P) % S) + S) % S);
    ext[i] = symbols[src];
  }
  DSP::Copy(symbols, ext.ptr() + P, S);

  DSP::Vec<T> work(std::min(extLen, kChunkSymbols));
  for (int r = 0; r < os; ++r) {
    if (!fir[static_cast<std::size_t>(r)]) {
      // No tap meets this phase: its samples are zero.
      std::int64_t n = ((static_cast<std::int64_t>(r) - delay) % N + N) % N;
      for (int q = 0; q < S; ++q) {
        out[n] = T{};
        n += os;
        if (n >= N) n -= N;
      }
    }
  }
  for (int i0 = 0; i0 < extLen; i0 += kChunkSymbols) {
    if (!KeepGoing(running)) return false;
    const int count = std::min(kChunkSymbols, extLen - i0);
    // Filter outputs at ext index i are the symbol periods q = i - P.
    const int skip = std::max(0, P - i0);
    if (skip >= count) {
      for (int r = 0; r < os; ++r)
        if (fir[static_cast<std::size_t>(r)]) fir[static_cast<std::size_t>(r)]->Filter(ext.ptr() + i0, work.ptr(), count);
      continue;
    }
    const int q0 = i0 + skip - P;
    for (int r = 0; r < os; ++r) {
      Fir* f = fir[static_cast<std::size_t>(r)].get();
      if (!f) continue;
      f->Filter(ext.ptr() + i0, work.ptr(), count);
      const T* w = work.ptr();
      std::int64_t n = ((static_cast<std::int64_t>(q0) * os + r - delay) % N + N) % N;
      for (int i = skip; i < count; ++i) {
        out[n] = w[i];
        n += os;
        if (n >= N) n -= N;
      }
    }
  }
  return true;
}

}  // namespace

bool ShapeSymbolsCyclic(const c32* symbols, int S, const float* taps, int nTaps, int os, c32* out,
                        const std::atomic<bool>* running) {
  return Shape(symbols, S, taps, nTaps, os, out, running);
}

bool ShapeSymbolsCyclic(const float* symbols, int S, const float* taps, int nTaps, int os, float* out,
                        const std::atomic<bool>* running) {
  return Shape(symbols, S, taps, nTaps, os, out, running);
}
