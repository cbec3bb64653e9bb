#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/MeminfoParser.h"

namespace {

void ExpectWithinBounds(const system_info& info) {
  EXPECT_GE(info.max_pages, 1);
  EXPECT_GE(info.used_pages, 0);
  EXPECT_LE(info.used_pages, info.max_pages);
}

TEST(SystemInfoTest, ReadsThisMachine) {
  system_info info{};
  ASSERT_EQ(get_system_info(&info, sizeof(info)), B_OK);
  ExpectWithinBounds(info);
  EXPECT_GE(info.max_pages, 4096) << "at least 16 MiB of memory";
  EXPECT_GT(info.used_pages, 0) << "this test itself is in use";
}

TEST(SystemInfoTest, TakesTheTotalFromProcMeminfo) {
  std::ifstream file("/proc/meminfo");
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const auto pages = kestrin::ParseMeminfo(text);
  if (!pages) GTEST_SKIP() << "no readable /proc/meminfo here";
  system_info info{};
  ASSERT_EQ(get_system_info(&info, sizeof(info)), B_OK);
  EXPECT_EQ(info.max_pages, pages->maxPages);
}

TEST(SystemInfoTest, RefusesAMissingOrShortRecord) {
  EXPECT_EQ(get_system_info(nullptr, sizeof(system_info)), B_BAD_VALUE);
  system_info info{-1, -1};
  EXPECT_EQ(get_system_info(&info, sizeof(info) - 1), B_BAD_VALUE);
  EXPECT_EQ(info.max_pages, -1) << "left untouched";
}

// The seam, as other tests use it.
class SystemInfoSourceTest : public testing::Test {
 protected:
  void TearDown() override { kestrin::SetSystemInfoSource(nullptr); }

  static system_info Read() {
    system_info info{-1, -1};
    EXPECT_EQ(get_system_info(&info, sizeof(info)), B_OK);
    return info;
  }
};

TEST_F(SystemInfoSourceTest, HandsOutTheRecordOfTheSource) {
  kestrin::SetSystemInfoSource([](system_info& info) { info = {32768, 8192}; });
  const system_info info = Read();
  EXPECT_EQ(info.max_pages, 32768);
  EXPECT_EQ(info.used_pages, 8192);
}

TEST_F(SystemInfoSourceTest, NullRestoresTheSystem) {
  kestrin::SetSystemInfoSource([](system_info& info) { info = {3, 1}; });
  ASSERT_EQ(Read().max_pages, 3);
  kestrin::SetSystemInfoSource(nullptr);
  EXPECT_GE(Read().max_pages, 4096);
}

struct BadRecord {
  system_info given;
  system_info handedOut;
};

class SystemInfoBadRecordTest : public SystemInfoSourceTest,
                                public testing::WithParamInterface<BadRecord> {};

// A record the division in the sampler could not survive never reaches it.
TEST_P(SystemInfoBadRecordTest, IsBroughtWithinBounds) {
  static BadRecord current;
  current = GetParam();
  kestrin::SetSystemInfoSource([](system_info& info) { info = current.given; });
  const system_info info = Read();
  EXPECT_EQ(info.max_pages, GetParam().handedOut.max_pages);
  EXPECT_EQ(info.used_pages, GetParam().handedOut.used_pages);
}

INSTANTIATE_TEST_SUITE_P(Records, SystemInfoBadRecordTest,
                         testing::Values(BadRecord{{0, 0}, {1, 0}}, BadRecord{{-5, -5}, {1, 0}},
                                         BadRecord{{100, 101}, {100, 100}},
                                         BadRecord{{100, -1}, {100, 0}},
                                         BadRecord{{0, 7}, {1, 1}}));

TEST_F(SystemInfoSourceTest, ASourceThatLeavesTheRecordAloneGivesAnEmptyMachine) {
  kestrin::SetSystemInfoSource([](system_info&) {});
  const system_info info = Read();
  EXPECT_EQ(info.max_pages, 1);
  EXPECT_EQ(info.used_pages, 0);
}

// Window threads sample at the same time, and tests swap the source while they do.
TEST_F(SystemInfoSourceTest, ServesManyThreadsAtOnce) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> badRecords{0};
  for (int thread = 0; thread < 4; ++thread) {
    readers.emplace_back([&] {
      for (int call = 0; call < 500; ++call) {
        system_info info{};
        if (get_system_info(&info, sizeof(info)) != B_OK || info.max_pages < 1 ||
            info.used_pages < 0 || info.used_pages > info.max_pages)
          ++badRecords;
      }
    });
  }
  std::thread swapper([&] {
    while (!stop) {
      kestrin::SetSystemInfoSource([](system_info& info) { info = {10, 5}; });
      kestrin::SetSystemInfoSource(nullptr);
    }
  });
  for (std::thread& reader : readers) reader.join();
  stop = true;
  swapper.join();
  EXPECT_EQ(badRecords, 0);
}

}  // namespace
