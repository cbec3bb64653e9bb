#pragma once
// Heap blocks through the global operator new in an executable that links CountingAllocator.cpp,
// which replaces the global allocation functions.

#include <cstddef>

struct HeapCounts {
  long allocations;  // operator new calls so far
  long liveBlocks;   // allocated and not yet deleted
  long liveBytes;    // usable size of the live blocks
};

HeapCounts CurrentHeapCounts();
