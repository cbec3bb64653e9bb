#include "platform/system/MemoryPages.h"

#include <algorithm>
#include <limits>

#include "platform/SystemInfo.h"

namespace kestrin {

namespace {

constexpr uint64 kKibibytesPerPage = kPageSizeBytes / 1024;
static_assert(kPageSizeBytes % 1024 == 0, "a page is a whole number of kibibytes");
constexpr uint64 kMaxCount = std::numeric_limits<uint64>::max();

// unit >= 1.
uint64 SaturatingProduct(uint64 count, uint64 unit) {
  return count > kMaxCount / unit ? kMaxCount : count * unit;
}

uint64 SaturatingSum(uint64 a, uint64 b) { return a > kMaxCount - b ? kMaxCount : a + b; }

int64 PagesOf(uint64 kibibytes) { return static_cast<int64>(kibibytes / kKibibytesPerPage); }

}  // namespace

MemoryPages PagesFromKibibytes(uint64 totalKib, uint64 availableKib) {
  const uint64 usedKib = totalKib - std::min(availableKib, totalKib);
  const int64 maxPages = std::max<int64>(PagesOf(totalKib), 1);
  return MemoryPages{maxPages, std::min(PagesOf(usedKib), maxPages)};
}

void SetSwapFromKibibytes(MemoryPages& pages, uint64 totalKib, uint64 freeKib) {
  pages.swapPages = PagesOf(totalKib);
  pages.swapUsedPages = std::min(PagesOf(totalKib - std::min(freeKib, totalKib)), pages.swapPages);
}

MemoryPages PagesFromSysinfo(uint64 totalUnits, uint64 freeUnits, uint64 bufferUnits,
                             uint64 unitBytes) {
  // Kernels from before the unit was reported leave it 0: their figures are in bytes.
  unitBytes = std::max<uint64>(unitBytes, 1);
  const uint64 totalBytes = SaturatingProduct(totalUnits, unitBytes);
  const uint64 availableBytes = SaturatingSum(SaturatingProduct(freeUnits, unitBytes),
                                              SaturatingProduct(bufferUnits, unitBytes));
  return PagesFromKibibytes(totalBytes / 1024, availableBytes / 1024);
}

}  // namespace kestrin
