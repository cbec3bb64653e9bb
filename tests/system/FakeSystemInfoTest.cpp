// The get_system_info of the tests: page counts fed by a FakeSystemInfo while one exists, this
// machine's otherwise.

#include "tests/support/FakeSystemInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using kestrin::test::FakeSystemInfo;

// The -1 counts make an unwritten record show up in the callers' comparisons, because a failed
// EXPECT here still returns it.
system_info Read() {
  system_info info{-1, -1};
  EXPECT_EQ(get_system_info(&info, sizeof(info)), B_OK);
  return info;
}

TEST(FakeSystemInfoTest, HandsOutTheFedRecordWithinTheGuarantees) {
  FakeSystemInfo memory({32768, 8192});
  EXPECT_EQ(Read().max_pages, 32768);
  EXPECT_EQ(Read().used_pages, 8192);
  // One page more than the maximum, so the fed record must come back as 100 of 100.
  memory.Set({100, 101});
  EXPECT_EQ(Read().used_pages, 100);
  // Set does not restart the count: two reads came before it and one after.
  EXPECT_EQ(memory.Reads(), 3);
  system_info info{-1, -1};
  EXPECT_EQ(get_system_info(&info, sizeof(info) - 1), B_BAD_VALUE);
  EXPECT_EQ(info.max_pages, -1) << "left untouched";
  EXPECT_EQ(get_system_info(nullptr, sizeof(info)), B_BAD_VALUE);
}

TEST(FakeSystemInfoTest, TheMachineIsReadWithoutOne) {
  // The floor of 4096 lies far above the 3 pages fed below, so the two sources cannot be mistaken
  // for each other.
  EXPECT_GE(Read().max_pages, 4096);
  {
    FakeSystemInfo memory({3, 1});
    ASSERT_EQ(Read().max_pages, 3);
  }
  EXPECT_GE(Read().max_pages, 4096);
}

// Window threads sample at the same time, and tests start and end feeding while they do.
TEST(FakeSystemInfoTest, ServesManyThreadsAtOnce) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> badRecords{0};
  for (int thread = 0; thread < 4; ++thread) {
    readers.emplace_back([&] {
      for (int call = 0; call < 500; ++call) {
        system_info info{};
        // Holds for the machine's counts and the fed ones alike, as a reader cannot know which it
        // gets.
        if (get_system_info(&info, sizeof(info)) != B_OK || info.max_pages < 1 ||
            info.used_pages < 0 || info.used_pages > info.max_pages)
          ++badRecords;
      }
    });
  }
  std::thread feeder([&] {
    while (!stop) {
      // Destroyed at the end of each turn, before the next is made; two at once would abort.
      FakeSystemInfo memory({10, 5});
      memory.Set({10, 11});
    }
  });
  for (std::thread& reader : readers) reader.join();
  // Raised only after the readers are joined, so that feeding keeps switching until their last
  // call.
  stop = true;
  feeder.join();
  EXPECT_EQ(badRecords, 0);
}

}  // namespace
