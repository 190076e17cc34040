#include "pxk/memory.h"

#include <cstdlib>
#include <cstring>

namespace pxk {

void* AlignedMalloc(std::size_t bytes) noexcept {
  if (bytes == 0) return nullptr;
  // aligned_alloc wants a multiple of the alignment.
  const std::size_t rounded = (bytes + 63) & ~std::size_t{63};
  if (rounded < bytes) return nullptr;
  return std::aligned_alloc(64, rounded);
}

void AlignedFree(void* p) noexcept { std::free(p); }

void CopyBytes(const void* src, void* dst, std::ptrdiff_t n) noexcept {
  if (n > 0 && src != dst) std::memcpy(dst, src, static_cast<std::size_t>(n));
}

}  // namespace pxk
