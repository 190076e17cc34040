#pragma once
#include <cstddef>

namespace pxk {

// 64-byte aligned blocks, so every kernel may use full-width vector loads.
// Null for 0 bytes; Free ignores null.
//
// Blocks of kLargeBlockBytes or more (patterns, sample rings, scratch of
// whole runs) are mapped on their own, 2 MB aligned and marked for huge
// pages, and come back resident: the first write to fresh 4 KB pages costs
// several milliseconds per megabyte here, which a builder would pay page by
// page and a real-time thread would pay as an underrun. The last large block
// freed is kept and handed out again for a request it fits (at least half
// its size), so a rebuild at the same settings writes into memory that is
// already there; a request it does not fit releases it first, so no more
// than one pattern's worth of memory is ever held spare.
constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;
void* AlignedMalloc(std::size_t bytes) noexcept;
void AlignedFree(void* p) noexcept;

// Makes every page of the range resident and writable now (its contents are
// kept). For buffers below the large-block size that a real-time thread
// must not fault on.
void Prefault(void* p, std::size_t bytes) noexcept;

// Releases the spare large block, if one is kept (tests, memory figures).
void ReleaseSpareBlock() noexcept;

// Raw byte copy of non-overlapping ranges (n bytes); n <= 0 does nothing.
void CopyBytes(const void* src, void* dst, std::ptrdiff_t n) noexcept;

}  // namespace pxk
