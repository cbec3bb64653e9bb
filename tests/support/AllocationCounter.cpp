// In a file of its own, so that the replaced functions are never inlined next to a
// new-expression, where the compiler would take free() for a mismatched deallocation.

#include "tests/support/AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Counts the program's C++ heap use by replacing the global operator new and delete, which all end
// in Allocate or Release. Those two keep three atomic totals shared by all threads, and a caller
// compares two snapshots of them; direct malloc calls are not counted.
std::atomic<long> gAllocations{0};
std::atomic<long> gLiveBlocks{0};
std::atomic<long> gLiveBytes{0};

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which the next line would take for exhaustion.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  ++gAllocations;
  ++gLiveBlocks;
  // The usable size, which may exceed the request, is what Release can ask for again, so a block's
  // bytes cancel out.
  gLiveBytes += static_cast<long>(malloc_usable_size(memory));
  return memory;
}

void Release(void* memory) noexcept {
  if (memory == nullptr) return;
  --gLiveBlocks;
  // Must come before free, while the block is still valid.
  gLiveBytes -= static_cast<long>(malloc_usable_size(memory));
  std::free(memory);
}

}  // namespace

namespace kestrin::test {

HeapCounts CurrentHeapCounts() {
  // Three separate loads: with other threads allocating, the totals may belong to different
  // moments.
  return HeapCounts{gAllocations.load(), gLiveBlocks.load(), gLiveBytes.load()};
}

}  // namespace kestrin::test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory) noexcept { Release(memory); }
void operator delete[](void* memory) noexcept { Release(memory); }
void operator delete(void* memory, std::size_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Release(memory); }
