#include "core/KestrinMemoryUsage.h"

#include <gtest/gtest.h>

#include "core/ShadeColumn.h"
#include "tests/support/FakeSystemInfo.h"

namespace {

class KestrinMemoryUsageTest : public testing::Test {
 protected:
  double ValueFor(int32 maxPages, int32 usedPages) {
    memory_.Set({maxPages, usedPages});
    return KestrinMemoryUsage().Value();
  }

  kestrin::test::FakeSystemInfo memory_;
};

TEST_F(KestrinMemoryUsageTest, IsTheShareOfPagesInUse) {
  EXPECT_EQ(ValueFor(32768, 8192), 0.25);
  EXPECT_EQ(static_cast<float>(ValueFor(32768, 8192) * kShadeColumnRows), 32.0f)
      << "as a graph height";
  EXPECT_EQ(ValueFor(32768, 32768), 1.0);
  EXPECT_EQ(ValueFor(32768, 0), 0.0);
  EXPECT_EQ(ValueFor(3, 1), 1.0 / 3.0) << "a floating-point quotient, not an integer one";
}

TEST_F(KestrinMemoryUsageTest, AsksTheSystemAfreshOnEveryCall) {
  KestrinMemoryUsage usage;
  memory_.Set({1000, 100});
  EXPECT_EQ(usage.Value(), 0.1);
  memory_.Set({1000, 900});
  EXPECT_EQ(usage.Value(), 0.9);
  EXPECT_EQ(memory_.Reads(), 2);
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
