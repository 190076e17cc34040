/*
 * Picks the SIMD path to run: the CPU is probed once, and an override shared by all threads wins
 * over the probed path as long as the CPU supports it; otherwise the probed path is used.
 */
#include "pxk/simd.h"

#include <atomic>

namespace pxk {
namespace {

SimdPath Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return SimdPath::Avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SimdPath::Avx2;
  return SimdPath::Sse;
#else
  return SimdPath::Scalar;
#endif
}

SimdPath Native() {
  static const SimdPath p = Detect();
  return p;
}

std::atomic<int> gForced{static_cast<int>(SimdPath::Best)};

}  // namespace

bool CpuHasSimdPath(SimdPath path) noexcept {
  if (path == SimdPath::Best || path == SimdPath::Scalar) return true;
  // Relies on the enumerators rising with capability: a CPU that reaches one path is taken to run
  // the lower ones too.
  return static_cast<int>(path) <= static_cast<int>(Native());
}

void ForceSimdPath(SimdPath path) noexcept { gForced.store(static_cast<int>(path), std::memory_order_relaxed); }

SimdPath ActiveSimdPath() noexcept {
  const auto forced = static_cast<SimdPath>(gForced.load(std::memory_order_relaxed));
  if (forced == SimdPath::Best) return Native();
  return CpuHasSimdPath(forced) ? forced : Native();
}

}  // namespace pxk
