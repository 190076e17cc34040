#include "pxk/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace pxk {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Large blocks by address, with their mapped length; and the spare one.
struct LargeBlocks {
  std::mutex mutex;
  std::map<void*, std::size_t> live;
  void* spare = nullptr;
  std::size_t spareBytes = 0;
};

LargeBlocks& Blocks() {
  static LargeBlocks* blocks = new LargeBlocks;  // never destroyed: frees may come at exit
  return *blocks;
}

// A fresh mapping of `bytes` (a multiple of 2 MB) at a 2 MB boundary.
void* MapAligned(std::size_t bytes) {
  const std::size_t span = bytes + kHugePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = RoundUp(base, kHugePage);
  if (start > base) ::munmap(raw, start - base);
  const std::uintptr_t end = start + bytes;
  if (base + span > end) ::munmap(reinterpret_cast<void*>(end), base + span - end);
  void* p = reinterpret_cast<void*>(start);
  ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint; without huge pages the block works all the same
  Prefault(p, bytes);
  return p;
}

void* LargeMalloc(std::size_t bytes) {
  const std::size_t mapped = RoundUp(bytes, kHugePage);
  if (mapped < bytes) return nullptr;
  LargeBlocks& b = Blocks();
  void* release = nullptr;
  std::size_t releaseBytes = 0;
  void* p = nullptr;
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    if (b.spare != nullptr) {
      if (mapped <= b.spareBytes && mapped >= b.spareBytes / 2) {
        p = b.spare;
        b.live[p] = b.spareBytes;
      } else {
        release = b.spare;
        releaseBytes = b.spareBytes;
      }
      b.spare = nullptr;
      b.spareBytes = 0;
    }
  }
  if (p != nullptr) return p;
  if (release != nullptr) ::munmap(release, releaseBytes);
  p = MapAligned(mapped);
  if (p == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(b.mutex);
  b.live[p] = mapped;
  return p;
}

// True when p was a large block (now freed or kept spare).
bool LargeFree(void* p) {
  LargeBlocks& b = Blocks();
  void* release = nullptr;
  std::size_t releaseBytes = 0;
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    const auto it = b.live.find(p);
    if (it == b.live.end()) return false;
    const std::size_t bytes = it->second;
    b.live.erase(it);
    // Keep the larger of the two.
    if (b.spare == nullptr || bytes > b.spareBytes) {
      release = b.spare;
      releaseBytes = b.spareBytes;
      b.spare = p;
      b.spareBytes = bytes;
    } else {
      release = p;
      releaseBytes = bytes;
    }
  }
  if (release != nullptr) ::munmap(release, releaseBytes);
  return true;
}

}  // namespace

void* AlignedMalloc(std::size_t bytes) noexcept {
  if (bytes == 0) return nullptr;
  if (bytes >= kLargeBlockBytes) return LargeMalloc(bytes);
  // aligned_alloc wants a multiple of the alignment.
  const std::size_t rounded = (bytes + 63) & ~std::size_t{63};
  if (rounded < bytes) return nullptr;
  return std::aligned_alloc(64, rounded);
}

void AlignedFree(void* p) noexcept {
  if (p == nullptr) return;
  // Large blocks start on a 2 MB boundary; only such addresses are looked up.
  if (reinterpret_cast<std::uintptr_t>(p) % kHugePage == 0 && LargeFree(p)) return;
  std::free(p);
}

void Prefault(void* p, std::size_t bytes) noexcept {
  if (p == nullptr || bytes == 0) return;
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(p) / page * page;
  const std::uintptr_t end = RoundUp(reinterpret_cast<std::uintptr_t>(p) + bytes, page);
  // One write fault per page rather than one populate call for the range:
  // the populate holds the process's address-space lock for the whole range
  // (also while the thread that zeroes the pages is preempted), so every
  // other thread that grows its heap or maps memory meanwhile waits for all
  // of it -- the GUI thread building its widgets while a unit opens stood
  // still for hundreds of milliseconds. A single fault locks only the range
  // it falls in. The or of zero is a write that keeps the contents.
  const auto touch = [](std::uintptr_t a) {
    __atomic_fetch_or(reinterpret_cast<unsigned char*>(a), static_cast<unsigned char>(0), __ATOMIC_RELAXED);
  };
  touch(reinterpret_cast<std::uintptr_t>(p));
  for (std::uintptr_t a = begin + page; a < end; a += page) touch(a);
}

void ReleaseSpareBlock() noexcept {
  LargeBlocks& b = Blocks();
  void* release = nullptr;
  std::size_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    release = b.spare;
    bytes = b.spareBytes;
    b.spare = nullptr;
    b.spareBytes = 0;
  }
  if (release != nullptr) ::munmap(release, bytes);
}

void CopyBytes(const void* src, void* dst, std::ptrdiff_t n) noexcept {
  if (n > 0 && src != dst) std::memcpy(dst, src, static_cast<std::size_t>(n));
}

}  // namespace pxk
