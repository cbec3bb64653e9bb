#pragma once

#include "platform/SupportDefs.h"

namespace kestrin {

// Physical memory in pages of kPageSizeBytes (platform/SystemInfo.h), with maxPages >= 1 and 0 <=
// usedPages <= maxPages.
struct MemoryPages {
  int64 maxPages;
  int64 usedPages;
  // Swap space and the part of it in use: 0 and 0 without swap; 0 <= swapUsedPages <= swapPages.
  int64 swapPages = 0;
  int64 swapUsedPages = 0;

  friend constexpr bool operator==(const MemoryPages&, const MemoryPages&) = default;
};

// Page counts from a total and the part of it still available (both in KiB). Available memory
// above the total counts as all of it. A page is at least 4 KiB, so every 64-bit count of kibibytes
// has its pages in int64.
MemoryPages PagesFromKibibytes(uint64 totalKib, uint64 availableKib);

// Sets the swap of `pages` from SwapTotal and SwapFree (both in KiB); free swap above the total
// counts as all of it.
void SetSwapFromKibibytes(MemoryPages& pages, uint64 totalKib, uint64 freeKib);

// Page counts from the figures of sysinfo(2), each a count of unitBytes (0, as kernels from
// before the unit was reported leave it, counts bytes); free memory and buffers are all it tells
// apart as available.
MemoryPages PagesFromSysinfo(uint64 totalUnits, uint64 freeUnits, uint64 bufferUnits,
                             uint64 unitBytes);

}  // namespace kestrin
