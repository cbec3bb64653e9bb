// Sampling runs ten times a second for as long as the program runs; it must not touch the heap.
// This executable replaces the global allocation functions to count every allocation.

#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>

#include "platform/system/MeminfoParser.h"

namespace {
std::atomic<long> gAllocations{0};
}

void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size))
    return memory;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
  return ::operator new(size);
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete[](void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

template <typename Work>
long AllocationsDuring(Work work) {
  const long before = gAllocations.load();
  work();
  return gAllocations.load() - before;
}

TEST(SystemInfoAllocationTest, CountsAllocations) {
  EXPECT_EQ(AllocationsDuring([] { ::operator delete(::operator new(16)); }), 1)
      << "the counter itself works";
}

TEST(SystemInfoAllocationTest, SamplingDoesNotAllocate) {
  system_info info{};
  ASSERT_EQ(get_system_info(&info, sizeof(info)), B_OK);  // opens the file once
  EXPECT_EQ(AllocationsDuring([] {
              for (int call = 0; call < 1000; ++call) {
                system_info sample{};
                get_system_info(&sample, sizeof(sample));
              }
            }),
            0);
}

TEST(SystemInfoAllocationTest, ParsingDoesNotAllocate) {
  constexpr std::string_view kText = "MemTotal: 4000 kB\nMemFree: 1000 kB\nBuffers: x\n";
  EXPECT_EQ(AllocationsDuring([&] { (void)kestrin::ParseMeminfo(kText); }), 0);
}

}  // namespace
