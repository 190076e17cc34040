#pragma once
// Pulse shaping of one period of a repeating symbol stream.
//
// The result equals zero-stuffing the S symbols by os (symbol k at sample
// k * os, zeros between) and filtering the S * os samples circularly with the
// group delay (taps / 2) removed, as CyclicFilter does:
//   out[n] = sum_k h[k] x[(n + taps/2 - k) mod (S * os)].
// It never builds the zero-stuffed signal: output phase r of every symbol
// period only meets the taps h[r], h[r + os], ..., so each phase is a short
// FIR over the symbols (the kernels' direct-form FIR), run over cache-sized
// chunks of symbols and written out in order. That is os times less work than filtering
// the zero-stuffed signal and needs no buffer of its size.

#include <cstddef>

#include "generators/finished_waveform.h"
#include "pxk/types.h"

// out must hold S * os samples (S * os <= INT_MAX). Taps: 1 or more, any
// count. `control` is asked between chunks: the shaping stops (returning
// false, out partly written) once it is cancelled. False also for
// arguments out of range (S < 1, os < 1, no taps).
bool ShapeSymbolsCyclic(const c32* symbols, int S, const float* taps, int nTaps, int os, c32* out,
                        const BuildControl& control = {});
bool ShapeSymbolsCyclic(const float* symbols, int S, const float* taps, int nTaps, int os, float* out,
                        const BuildControl& control = {});
