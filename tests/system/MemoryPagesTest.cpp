#include "platform/system/MemoryPages.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace kestrin {

static void PrintTo(const MemoryPages& pages, std::ostream* out) {
  *out << "{max " << pages.maxPages << ", used " << pages.usedPages << "}";
}

namespace {

constexpr uint64 kMaxCount = std::numeric_limits<uint64>::max();
constexpr int64 kMostPages = kMaxCount / 4;

TEST(MemoryPagesTest, KeepTheirBoundsForAnyKibibytes) {
  EXPECT_EQ(PagesFromKibibytes(0, 0), (MemoryPages{1, 0}));
  EXPECT_EQ(PagesFromKibibytes(7, 0), (MemoryPages{1, 1}));
  EXPECT_EQ(PagesFromKibibytes(kMaxCount, 0), (MemoryPages{kMostPages, kMostPages}));
  EXPECT_EQ(PagesFromKibibytes(uint64{1} << 60, uint64{1} << 59),
            (MemoryPages{int64{1} << 58, int64{1} << 57}));
}

TEST(MemoryPagesTest, SysinfoFiguresCountInTheirUnit) {
  // 8 GiB in bytes, 6 GiB free, 1 GiB of buffers: 1 GiB in use.
  EXPECT_EQ(PagesFromSysinfo(8ull << 30, 6ull << 30, 1ull << 30, 1),
            (MemoryPages{2097152, 262144}));
  // The same in 4 KiB units, as the kernel reports when byte counts would overflow.
  EXPECT_EQ(PagesFromSysinfo(8ull << 18, 6ull << 18, 1ull << 18, 4096),
            (MemoryPages{2097152, 262144}));
  // 16 TiB in 4 KiB units, a quarter in use; then figures whose bytes overflow 64 bits, which
  // saturate at 2^64 - 1 bytes.
  EXPECT_EQ(PagesFromSysinfo(1ull << 32, 3ull << 30, 0, 4096),
            (MemoryPages{int64{1} << 32, int64{1} << 30}));
  constexpr int64 kMostBytesInPages = kMaxCount / 4096;
  EXPECT_EQ(PagesFromSysinfo(kMaxCount, kMaxCount, kMaxCount, 4096),
            (MemoryPages{kMostBytesInPages, 0}));
  EXPECT_EQ(PagesFromSysinfo(kMaxCount, 0, 0, 4096),
            (MemoryPages{kMostBytesInPages, kMostBytesInPages}));
  // Free and buffers whose bytes are 2^63 each: their sum saturates too, and nothing is in use.
  EXPECT_EQ(PagesFromSysinfo(kMaxCount, 1ull << 51, 1ull << 51, 4096),
            (MemoryPages{kMostBytesInPages, 0}));
  // Kernels from before mem_unit leave it 0 and count in bytes.
  EXPECT_EQ(PagesFromSysinfo(8ull << 30, 6ull << 30, 1ull << 30, 0),
            (MemoryPages{2097152, 262144}));
}

}  // namespace
}  // namespace kestrin
