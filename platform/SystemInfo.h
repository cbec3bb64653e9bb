#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

// The kernel's view of physical memory, in pages of kPageSizeBytes. The counts are 64-bit:
// machines past 8 TiB have more pages than 32 bits hold.
struct system_info {
  int64 max_pages;   // physical memory; always >= 1
  int64 used_pages;  // pages in use (not reclaimable cache); always 0..max_pages
  // Swap, from the same reading: 0 and 0 on a machine without any (or where it is not told).
  int64 swap_pages = 0;       // swap space; always >= 0
  int64 swap_used_pages = 0;  // of it in use; always 0..swap_pages
};

inline constexpr int32 kPageSizeBytes = 4096;

// Fills *info with the current page counts, read afresh on every call. size is sizeof(*info).
// On Linux: MemTotal and MemTotal - MemAvailable from /proc/meminfo (MemFree + Buffers + Cached
// + SReclaimable counted as free on kernels without MemAvailable), and SwapTotal and SwapTotal -
// SwapFree of the same text; sysinfo(2) where the file can't be read or parsed. Every count of kibibytes the kernel can report (up to 2^64 - 1) has
// its pages in range.
//
// Whatever happens, the record holds max_pages >= 1 and 0 <= used_pages <= max_pages, so a
// fraction used/max is always finite and within 0..1. Returns B_OK, B_BAD_VALUE for a null or
// short record (left untouched), or B_ERROR when no source answered (the record then reads 0/1).
// Safe to call from any thread; does not allocate.
status_t get_system_info(system_info* info, size_t size);
