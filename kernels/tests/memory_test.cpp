// The aligned allocator: small blocks from the heap, large ones mapped on
// their own, resident when handed out, and the last one freed reused.
#include "pxk/memory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Pages of the range that are not resident (mincore).
std::size_t MissingPages(const void* p, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(p) / page * page;
  const std::size_t span = reinterpret_cast<std::uintptr_t>(p) + bytes - begin;
  std::vector<unsigned char> v((span + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(begin), span, v.data()) != 0) return v.size();
  std::size_t missing = 0;
  for (unsigned char c : v) missing += (c & 1) ? 0 : 1;
  return missing;
}

TEST(PxkMemory, BlocksOfEverySizeAreAlignedWritableAndFreed) {
  pxk::ReleaseSpareBlock();
  EXPECT_EQ(pxk::AlignedMalloc(0), nullptr);
  pxk::AlignedFree(nullptr);
  // Sizes on both sides of the large-block threshold, freed out of order.
  const std::size_t sizes[] = {1, 63, 64, 4097, pxk::kLargeBlockBytes - 1, pxk::kLargeBlockBytes,
                               pxk::kLargeBlockBytes + 1, 3 * pxk::kLargeBlockBytes + 12345};
  std::vector<void*> blocks;
  for (std::size_t n : sizes) {
    void* p = pxk::AlignedMalloc(n);
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << n;
    std::memset(p, 0x5A, n);
    blocks.push_back(p);
  }
  for (std::size_t k = 0; k < blocks.size(); k += 2) pxk::AlignedFree(blocks[k]);
  for (std::size_t k = 1; k < blocks.size(); k += 2) pxk::AlignedFree(blocks[k]);
  pxk::ReleaseSpareBlock();
}

TEST(PxkMemory, LargeBlocksAreResidentWhenHandedOut) {
  pxk::ReleaseSpareBlock();
  const std::size_t bytes = 24 * kMiB + 100;
  auto* p = static_cast<unsigned char*>(pxk::AlignedMalloc(bytes));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MissingPages(p, bytes), 0u);
  // The pages are fresh: zero, as the system hands them out.
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[bytes / 2], 0);
  EXPECT_EQ(p[bytes - 1], 0);
  pxk::AlignedFree(p);
  pxk::ReleaseSpareBlock();
}

TEST(PxkMemory, TheLastLargeBlockFreedServesTheNextRequestItFits) {
  pxk::ReleaseSpareBlock();
  const std::size_t bytes = 16 * kMiB;
  void* first = pxk::AlignedMalloc(bytes);
  ASSERT_NE(first, nullptr);
  pxk::AlignedFree(first);
  // The same size and a somewhat smaller one get the spare block back.
  void* again = pxk::AlignedMalloc(bytes);
  EXPECT_EQ(again, first);
  pxk::AlignedFree(again);
  void* smaller = pxk::AlignedMalloc(bytes - 3 * kMiB);
  EXPECT_EQ(smaller, first);
  EXPECT_EQ(MissingPages(smaller, bytes - 3 * kMiB), 0u);
  // While it is in use a second request is a block of its own.
  void* other = pxk::AlignedMalloc(bytes);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, smaller);
  std::memset(smaller, 1, bytes - 3 * kMiB);
  std::memset(other, 2, bytes);
  EXPECT_EQ(static_cast<unsigned char*>(smaller)[0], 1);
  pxk::AlignedFree(smaller);
  pxk::AlignedFree(other);
  pxk::ReleaseSpareBlock();
}

TEST(PxkMemory, ImpossibleRequestsFailWithNull) {
  EXPECT_EQ(pxk::AlignedMalloc(~std::size_t{0}), nullptr);
  EXPECT_EQ(pxk::AlignedMalloc(~std::size_t{0} - 4 * kMiB), nullptr);
}

TEST(PxkMemory, PrefaultKeepsContentsAndMakesPagesResident) {
  const std::size_t bytes = 3 * kMiB + 17;
  void* raw = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(raw, MAP_FAILED);
  auto* p = static_cast<unsigned char*>(raw);
  p[5] = 7;
  pxk::Prefault(p + 1, bytes - 1);
  EXPECT_EQ(MissingPages(p, bytes), 0u);
  EXPECT_EQ(p[5], 7);
  pxk::Prefault(nullptr, 100);
  pxk::Prefault(p, 0);
  munmap(raw, bytes);
}

}  // namespace
