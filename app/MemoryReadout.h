#pragma once

#include <cstddef>
#include <string_view>

#include "platform/MemoryUsers.h"
#include "platform/SupportDefs.h"

// The unit the label strip counts memory in, read off one of its labels ("12288MB", "7.8GB"):
// the hover readout speaks in the same unit, so its amounts and the strip's marks compare at a
// glance.
struct MemoryUnit {
  int64 megabytes;     // megabytes in one unit: 1 for MB, 1024 for GB, ...
  const char* suffix;  // "MB", "GB", "TB", "PB" or "EB"
};
MemoryUnit MemoryUnitOfLabel(std::string_view label);

// The readout of one sample of the memory graph, into `out` (cut to fit, always terminated):
// the amount in use, the total, the share as a whole percent and the sample's age, as in
// "9.4 GB of 23.4 GB, 40%, 12.3 s ago". Amounts carry one decimal in every unit but megabytes,
// which are whole. usedPages and totalPages are 4096-byte pages; ageTenths is the age in tenths
// of a second, 0 for the newest sample ("now"). Formats into the caller's buffer, so a readout
// that follows the graph pulse by pulse allocates nothing.
void FormatMemoryReadout(int64 usedPages, int64 totalPages, int64 ageTenths, MemoryUnit unit,
                         char* out, std::size_t size);

// The swap of the same reading, appended to the readout in `out` (a terminated text of `size`
// bytes, cut to fit): " · swap 0.4 of 8.0 GB", the part in use and the total in `unit`, as the
// amounts before it. Nothing when swapPages is 0: a machine without swap is told nothing of it.
void AppendSwapReadout(int64 swapUsedPages, int64 swapPages, MemoryUnit unit, char* out,
                       std::size_t size);

// Who used the memory, as the readout's second line, into `out` (cut to fit, always
// terminated): each user largest first with its amount in `unit`, a count after a name shared by
// several processes, as in "Firefox ESR 3.1 GB · cc1plus ×8 1.2 GB · code 0.9 GB".
// Empty when no user is known.
void FormatMemoryUsers(const memory_users& users, MemoryUnit unit, char* out, std::size_t size);
