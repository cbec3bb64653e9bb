#pragma once

#include <optional>
#include <string_view>

#include "platform/SupportDefs.h"

namespace kestrin {

// Physical memory in 4096-byte pages, with maxPages >= 1 and 0 <= usedPages <= maxPages.
struct MemoryPages {
  int32 maxPages;
  int32 usedPages;

  friend constexpr bool operator==(const MemoryPages&, const MemoryPages&) = default;
};

// Page counts from a total and the part of it still available (both in KiB). Available memory
// above the total counts as all of it; pages beyond the int32 range saturate.
MemoryPages PagesFromKibibytes(uint64 totalKib, uint64 availableKib);

// Reads the text of /proc/meminfo: used = MemTotal - MemAvailable, or, on kernels older than
// MemAvailable, MemTotal - (MemFree + Buffers + Cached + SReclaimable). A field counts only when
// its line is whole: "Name:", a decimal number, "kB". nullopt when there is no usable nonzero
// MemTotal or nothing to tell the free memory by. Pure; allocates nothing.
std::optional<MemoryPages> ParseMeminfo(std::string_view text);

}  // namespace kestrin
