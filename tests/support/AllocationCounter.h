#pragma once
// Heap blocks through the global operator new, in an executable that links
// kestrin_allocation_counter: it replaces the global allocation functions to count them.

namespace kestrin::test {

struct HeapCounts {
  long allocations;  // operator new calls so far
  long liveBlocks;   // allocated and not yet deleted
  long liveBytes;    // usable size of the live blocks
};

HeapCounts CurrentHeapCounts();

}  // namespace kestrin::test
