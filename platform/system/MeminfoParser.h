#pragma once

#include <optional>
#include <string_view>

#include "platform/system/MemoryPages.h"

namespace kestrin {

// Reads the text of /proc/meminfo: used = MemTotal - MemAvailable, or, on kernels older than
// MemAvailable, MemTotal - (MemFree + Buffers + Cached + SReclaimable). A field counts only when
// its line is whole: "Name:", a decimal number, "kB"; the first usable line of a field counts,
// and the reading stops once MemTotal, MemAvailable, SwapTotal and SwapFree are read. The swap
// is SwapTotal and SwapTotal - SwapFree, 0 and 0 unless both are read. nullopt when there is no usable
// nonzero MemTotal or nothing to tell the free memory by. Pure; allocates nothing.
std::optional<MemoryPages> ParseMeminfo(std::string_view text);

}  // namespace kestrin
