#include "generators/pulse_shaper.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dsp.h"
#include "dsp/dsp_vec.h"
#include "pxk/fir.h"

namespace {

template <typename T>
struct FirOf;
template <>
struct FirOf<c32> {
  using Type = pxk::FirComplex32;
};
template <>
struct FirOf<float> {
  using Type = pxk::FirReal32;
};

// Symbols per chunk: every phase's outputs of a chunk (chunk x os samples)
// stay in cache until they are written out in order.
constexpr int kChunkSymbols = 256;

template <typename T>
bool Shape(const T* symbols, int S, const float* taps, int nTaps, int os, T* out, const BuildControl& control) {
  if (symbols == nullptr || out == nullptr || taps == nullptr || S < 1 || os < 1 || nTaps < 1) return false;
  const std::int64_t N64 = static_cast<std::int64_t>(S) * os;
  if (N64 > INT32_MAX) return false;
  const int N = static_cast<int>(N64);
  const int delay = nTaps / 2;
  const int J = (nTaps + os - 1) / os;  // longest phase
  const int P = J - 1;                  // symbols of history before symbol 0

  // Phase r holds h[r], h[r + os], ...; phases past the last tap are empty.
  // A phase has at most 33 taps here, where the direct form beats the
  // transform.
  using Fir = typename FirOf<T>::Type;
  std::vector<std::unique_ptr<Fir>> fir(static_cast<std::size_t>(os));
  std::vector<float> phaseTaps(static_cast<std::size_t>(J));
  for (int r = 0; r < os; ++r) {
    int len = 0;
    for (int k = r; k < nTaps; k += os) phaseTaps[static_cast<std::size_t>(len++)] = taps[k];
    if (len == 0) continue;
    fir[static_cast<std::size_t>(r)] = std::make_unique<Fir>();
    if (!fir[static_cast<std::size_t>(r)]->SetTaps(phaseTaps.data(), len, pxk::FirAlgorithm::Direct)) return false;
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

  // work holds one chunk per phase, phase-major; it is written out
  // symbol-major, so the output is written in order.
  DSP::Vec<T> work(kChunkSymbols * os);
  T* w = work.ptr();
  for (int r = 0; r < os; ++r) {
    if (!fir[static_cast<std::size_t>(r)]) DSP::Zero(w + static_cast<std::ptrdiff_t>(r) * kChunkSymbols, kChunkSymbols);
  }
  // Output sample of phase r in symbol period q: (q os + r - delay) mod N.
  for (int i0 = 0; i0 < extLen; i0 += kChunkSymbols) {
    if (control.Cancelled()) return false;
    const int count = std::min(kChunkSymbols, extLen - i0);
    for (int r = 0; r < os; ++r) {
      Fir* f = fir[static_cast<std::size_t>(r)].get();
      if (f) f->Filter(ext.ptr() + i0, w + static_cast<std::ptrdiff_t>(r) * kChunkSymbols, count);
    }
    // Filter output i of the chunk is symbol period q = i0 + i - P.
    const int skip = std::max(0, P - i0);
    if (skip >= count) continue;
    std::int64_t n = ((static_cast<std::int64_t>(i0 + skip - P) * os - delay) % N + N) % N;
    for (int i = skip; i < count; ++i) {
      const T* col = w + i;
      for (int r = 0; r < os; ++r) {
        out[n] = col[static_cast<std::ptrdiff_t>(r) * kChunkSymbols];
        if (++n == N) n = 0;
      }
    }
  }
  return true;
}

}  // namespace

bool ShapeSymbolsCyclic(const c32* symbols, int S, const float* taps, int nTaps, int os, c32* out,
                        const BuildControl& control) {
  return Shape(symbols, S, taps, nTaps, os, out, control);
}

bool ShapeSymbolsCyclic(const float* symbols, int S, const float* taps, int nTaps, int os, float* out,
                        const BuildControl& control) {
  return Shape(symbols, S, taps, nTaps, os, out, control);
}

