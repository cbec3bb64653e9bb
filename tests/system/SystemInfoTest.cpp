#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/MeminfoParser.h"
#include "platform/system/SystemInfoReader.h"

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

struct BadRecord {
  system_info given;
  system_info handedOut;
};

class SystemInfoGuaranteeTest : public testing::TestWithParam<BadRecord> {};

// A record the division in the sampler could not survive never reaches it.
TEST_P(SystemInfoGuaranteeTest, BringsARecordWithinBounds) {
  const system_info info = kestrin::WithGuarantees(GetParam().given);
  EXPECT_EQ(info.max_pages, GetParam().handedOut.max_pages);
  EXPECT_EQ(info.used_pages, GetParam().handedOut.used_pages);
}

INSTANTIATE_TEST_SUITE_P(Records, SystemInfoGuaranteeTest,
                         testing::Values(BadRecord{{0, 0}, {1, 0}}, BadRecord{{-5, -5}, {1, 0}},
                                         BadRecord{{100, 101}, {100, 100}},
                                         BadRecord{{100, -1}, {100, 0}}, BadRecord{{0, 7}, {1, 1}},
                                         BadRecord{{32768, 8192}, {32768, 8192}}));

// Window threads sample at the same time.
TEST(SystemInfoTest, ServesManyThreadsAtOnce) {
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
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(badRecords, 0);
}

}  // namespace
