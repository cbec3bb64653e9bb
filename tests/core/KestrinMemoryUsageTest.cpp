#include "core/KestrinMemoryUsage.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/SystemInfo.h"

namespace {

// The record the fake system hands out next, and how often it was asked.
std::atomic<int32> gMaxPages{0};
std::atomic<int32> gUsedPages{0};
std::atomic<int> gReads{0};

void FakeSystem(system_info& info) {
  info.max_pages = gMaxPages.load();
  info.used_pages = gUsedPages.load();
  ++gReads;
}

class KestrinMemoryUsageTest : public testing::Test {
 protected:
  void SetUp() override {
    gReads = 0;
    kestrin::SetSystemInfoSource(FakeSystem);
  }
  void TearDown() override { kestrin::SetSystemInfoSource(nullptr); }

  static double ValueFor(int32 maxPages, int32 usedPages) {
    gMaxPages = maxPages;
    gUsedPages = usedPages;
    return KestrinMemoryUsage().Value();
  }
};

TEST_F(KestrinMemoryUsageTest, IsTheShareOfPagesInUse) {
  EXPECT_EQ(ValueFor(32768, 8192), 0.25);
  EXPECT_EQ(static_cast<float>(ValueFor(32768, 8192) * 128.0), 32.0f) << "as a graph height";
  EXPECT_EQ(ValueFor(32768, 32768), 1.0);
  EXPECT_EQ(ValueFor(32768, 0), 0.0);
  EXPECT_EQ(ValueFor(3, 1), 1.0 / 3.0) << "a floating-point quotient, not an integer one";
}

TEST_F(KestrinMemoryUsageTest, AsksTheSystemAfreshOnEveryCall) {
  KestrinMemoryUsage usage;
  gMaxPages = 1000;
  gUsedPages = 100;
  EXPECT_EQ(usage.Value(), 0.1);
  gUsedPages = 900;
  EXPECT_EQ(usage.Value(), 0.9);
  EXPECT_EQ(gReads, 2);
}

// Whatever the system reports, the graph gets a finite height within the column.
TEST_F(KestrinMemoryUsageTest, StaysWithinZeroAndOneForAnyRecord) {
  EXPECT_EQ(ValueFor(0, 0), 0.0);
  EXPECT_EQ(ValueFor(-7, 3), 1.0);
  EXPECT_EQ(ValueFor(100, 250), 1.0);
  EXPECT_EQ(ValueFor(100, -1), 0.0);
}

TEST(KestrinMemoryUsageRealSystemTest, ReadsAFractionOfThisMachine) {
  const double value = KestrinMemoryUsage().Value();
  EXPECT_GT(value, 0.0) << "something is always in use";
  EXPECT_LE(value, 1.0);
}

}  // namespace
