#pragma once
#include <cstddef>

namespace pxk {

// 64-byte aligned blocks, so every kernel may use full-width vector loads.
// Null for 0 bytes; Free ignores null.
void* AlignedMalloc(std::size_t bytes) noexcept;
void AlignedFree(void* p) noexcept;

// Raw byte copy of non-overlapping ranges (n bytes); n <= 0 does nothing.
void CopyBytes(const void* src, void* dst, std::ptrdiff_t n) noexcept;

}  // namespace pxk
