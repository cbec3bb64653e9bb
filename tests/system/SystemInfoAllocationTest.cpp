// Sampling runs ten times a second for as long as the program runs; it must not touch the heap.
// This executable counts every allocation (tests/support/AllocationCounter.h).

#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/system/MeminfoParser.h"
#include "tests/support/AllocationCounter.h"

namespace {

template <typename Work>
long AllocationsDuring(Work work) {
  const long before = kestrin::test::CurrentHeapCounts().allocations;
  work();
  return kestrin::test::CurrentHeapCounts().allocations - before;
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
