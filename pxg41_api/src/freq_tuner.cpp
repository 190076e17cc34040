#include "freq_tuner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter_simd.h"
#include "pxk/assert.h"
#include "pxk/simd.h"
#include "pxk/vector.h"

// The SIMD helpers below pass 32-byte vectors between always-inlined
// functions of this file only; no call crosses an ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Samples between exact restarts of the phasor recurrence: its rounding
// grows with the step count (512 steps of a lane: about 1e-13), a restart
// from sin/cos bounds it far below single precision. The restart's sixteen
// sin/cos values cost as much as the whole stretch of 1024 samples did.
constexpr int kRestart = 4096;
// Phasors in flight: each steps by exp(j 2 pi f kLanes).
constexpr int kLanes = 8;
static_assert(kLanes == filter_simd::kToneLanes, "one lane count for every form");

typedef double v4df __attribute__((vector_size(32)));
typedef long long v4di __attribute__((vector_size(32)));
typedef float v4sf __attribute__((vector_size(16)));
typedef int v4si __attribute__((vector_size(16)));

template <typename V>
inline __attribute__((always_inline)) V Load(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
inline __attribute__((always_inline)) void Store(void* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

#if defined(__clang__)
#define PXG_SHUFFLE4(x, a, b, c, d) __builtin_shufflevector(x, x, a, b, c, d)
#else
#define PXG_SHUFFLE4(x, a, b, c, d) __builtin_shuffle(x, decltype(MaskOf(x)){a, b, c, d})
inline v4di MaskOf(v4df) { return v4di{}; }
inline v4si MaskOf(v4sf) { return v4si{}; }
#endif

// The SSE form (and the one of whole tone segments): len tone samples from
// the interleaved start phasors z (kLanes complex, the exact values of the
// first kLanes samples), stepping each by w in double precision: their
// single-precision roundings go to tone32, and, when in is given,
// out = in x tone32.
void ToneStretch(const double* z, double wr, double wi, int len, float* tone32, const float* in, float* out) {
  v4df Z[4] = {Load<v4df>(z), Load<v4df>(z + 4), Load<v4df>(z + 8), Load<v4df>(z + 12)};
  const v4df WR = {wr, wr, wr, wr};
  const v4df WI = {-wi, wi, -wi, wi};
  const v4sf sign = {-1.0f, 1.0f, -1.0f, 1.0f};
  int k = 0;
  for (; k + kLanes <= len; k += kLanes) {
    for (int v = 0; v < 4; ++v) {
      const v4sf t = __builtin_convertvector(Z[v], v4sf);
      Store(tone32 + 2 * k + 4 * v, t);
      if (in) {
        const v4sf x = Load<v4sf>(in + 2 * k + 4 * v);
        const v4sf re = PXG_SHUFFLE4(t, 0, 0, 2, 2), im = PXG_SHUFFLE4(t, 1, 1, 3, 3);
        Store(out + 2 * k + 4 * v, x * re + PXG_SHUFFLE4(x, 1, 0, 3, 2) * (im * sign));
      }
      Z[v] = Z[v] * WR + PXG_SHUFFLE4(Z[v], 1, 0, 3, 2) * WI;
    }
  }
  if (k < len) {
    double rest[2 * kLanes];
    for (int v = 0; v < 4; ++v) Store(rest + 4 * v, Z[v]);
    for (int j = 0; k + j < len; ++j) {
      const int i = k + j;
      const float tr = static_cast<float>(rest[2 * j]), ti = static_cast<float>(rest[2 * j + 1]);
      tone32[2 * i] = tr;
      tone32[2 * i + 1] = ti;
      if (in) {
        const float xr = in[2 * i], xi = in[2 * i + 1];
        out[2 * i] = xr * tr + xi * (ti * -1.0f);
        out[2 * i + 1] = xi * tr + xr * ti;
      }
    }
  }
}

}  // namespace

IQFreqTuner_32fc::IQFreqTuner_32fc(double f, int len, bool gen) : generate(gen), segmentLength(len) {
  PXG_ASSERT(len > 0);
  // A generating tuner that only tunes keeps its tone in the first stretch;
  // the whole segment is made on the first GenNextToneSegment. The filter
  // thread's tuner (a million samples) so costs the open nothing.
  Allocate(generate ? std::min(len, kRestart) : len);
  SetFreq(f);
}

void IQFreqTuner_32fc::Allocate(int n) {
  tone32.reset(static_cast<c32*>(pxk::AlignedMalloc(sizeof(c32) * static_cast<std::size_t>(n))));
  PXG_ASSERT_MSG(tone32 != nullptr, "tone segment allocated");
  pxk::Zero(tone32.get(), n);
  allocated = n;
}

void IQFreqTuner_32fc::SetFreq(double f) {
  if (f < 0.0) f += 1.0;
  PXG_ASSERT_MSG(f >= 0.0 && f <= 1.0, "freq >= 0.0 && freq <= 1.0");
  freq = f;
}

void IQFreqTuner_32fc::SetPhaseOffset(int n) { phase = std::fmod(freq * kTwoPi * n, kTwoPi); }

void IQFreqTuner_32fc::SetMagnitude(double m) {
  PXG_ASSERT_MSG(std::isfinite(m), "magnitude is finite");
  magnitude = m;
}

void IQFreqTuner_32fc::StartPhasors(int start, double* z) const {
  for (int j = 0; j < kLanes; ++j) {
    const double a = phase + kTwoPi * std::fmod(freq * (start + j), 1.0);
    z[2 * j] = magnitude * std::cos(a);
    z[2 * j + 1] = magnitude * std::sin(a);
  }
}

void IQFreqTuner_32fc::Stretch(int start, int len, int at, const c32* in, c32* out, bool doubleForm) {
  double z[2 * kLanes];
  StartPhasors(start, z);
  const double stepArg = kTwoPi * std::fmod(freq * kLanes, 1.0);
  if (!doubleForm && pxk::ActiveSimdPath() != pxk::SimdPath::Sse) {
    filter_simd::ToneRun(z, std::cos(stepArg), std::sin(stepArg), len, reinterpret_cast<float*>(tone32.get() + at),
                         reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out));
    return;
  }
  ToneStretch(z, std::cos(stepArg), std::sin(stepArg), len, reinterpret_cast<float*>(tone32.get() + at),
              reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out));
}

void IQFreqTuner_32fc::AdvancePhase(int n) {
  phase = std::fmod(phase + kTwoPi * std::fmod(freq * n, 1.0), kTwoPi);
}

void IQFreqTuner_32fc::GenNextToneSegment(int n) {
  if (!generate || n <= 0) return;
  PXG_ASSERT_MSG(n <= segmentLength, "n <= segmentLength");
  if (allocated < segmentLength) Allocate(segmentLength);
  for (int start = 0; start < n; start += kRestart)
    Stretch(start, std::min(kRestart, n - start), start, nullptr, nullptr, true);
  AdvancePhase(n);
}

void IQFreqTuner_32fc::Tune(const c32* in, c32* out, int n) {
  if (n <= 0) return;
  PXG_ASSERT_MSG(n <= segmentLength, "n <= segmentLength");
  if (freq == 0.0 || freq == 1.0) {
    if (in != out) pxk::Copy(in, out, n);
    return;
  }
  if (!generate) {
    pxk::Mul(in, tone32.get(), out, n);
    return;
  }
  int start = 0;
  if (pxk::ActiveSimdPath() != pxk::SimdPath::Sse) {
    // Whole stretches a group at a time: each restarts from its exact
    // phasors, so several can step side by side with the values they would
    // have one by one.
    constexpr int kGroup = 4;
    const double stepArg = kTwoPi * std::fmod(freq * kLanes, 1.0);
    const double wr = std::cos(stepArg), wi = std::sin(stepArg);
    double z[kGroup][2 * kLanes];
    while (n - start >= kRestart) {
      const int runs = std::min(kGroup, (n - start) / kRestart);
      for (int r = 0; r < runs; ++r) StartPhasors(start + r * kRestart, z[r]);
      filter_simd::ToneRuns(z[0], runs, wr, wi, kRestart, reinterpret_cast<const float*>(in + start),
                            reinterpret_cast<float*>(out + start));
      start += runs * kRestart;
    }
  }
  // The rest (and the SSE form) stretch by stretch, the tone kept in the
  // first stretch of the segment so it stays in cache.
  for (; start < n; start += kRestart)
    Stretch(start, std::min(kRestart, n - start), 0, in + start, out + start, false);
  AdvancePhase(n);
}
