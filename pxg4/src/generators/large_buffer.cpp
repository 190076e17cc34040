/*
 * Asks the kernel for huge pages on the whole 2 MB blocks inside a sample buffer, ignoring a
 * refusal.
 */
#include "generators/large_buffer.h"

#include <cstdint>

#include <sys/mman.h>

void AdviseHugePages(c32* samples, int n) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (samples == nullptr || n <= 0) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(samples);
  const std::uintptr_t end = begin + sizeof(c32) * static_cast<std::uintptr_t>(n);
  // Rounds inward, so neighbouring memory keeps its setting.
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = end & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
