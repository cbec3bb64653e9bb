#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

// The kernel's view of physical memory, in pages of kPageSizeBytes.
struct system_info {
  int32 max_pages;   // physical memory; always >= 1
  int32 used_pages;  // pages in use (not reclaimable cache); always 0..max_pages
};

inline constexpr int32 kPageSizeBytes = 4096;

// Fills *info with the current page counts, read afresh on every call. size is sizeof(*info).
// On Linux: MemTotal and MemTotal - MemAvailable from /proc/meminfo (MemFree + Buffers + Cached
// + SReclaimable counted as free on kernels without MemAvailable), sysinfo(2) where the file
// can't be read or parsed. Counts beyond the int32 range saturate.
//
// Whatever happens, the record holds max_pages >= 1 and 0 <= used_pages <= max_pages, so a
// fraction used/max is always finite and within 0..1. Returns B_OK, B_BAD_VALUE for a null or
// short record (left untouched), or B_ERROR when no source answered (the record then reads 0/1).
// Safe to call from any thread; does not allocate.
status_t get_system_info(system_info* info, size_t size);
