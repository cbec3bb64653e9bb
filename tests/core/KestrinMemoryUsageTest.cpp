#include "core/KestrinMemoryUsage.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/ShadeColumn.h"
#include "tests/support/FakeSystemInfo.h"

namespace {

class KestrinMemoryUsageTest : public testing::Test {
 protected:
  double ValueFor(int64 maxPages, int64 usedPages) {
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

// Machines past 8 TiB have more pages than 32 bits hold, and past 2^53 pages a double holds
// neither count exactly: the share is still the quotient of the counts, rounded once.
TEST_F(KestrinMemoryUsageTest, IsTheCorrectlyRoundedQuotientOfSixtyFourBitCounts) {
  struct Case {
    int64 maxPages;
    int64 usedPages;
    double share;
  };
  const Case kCases[] = {
      {int64{1} << 32, int64{1} << 30, 0.25},  // 16 TiB, a quarter in use
      {int64{3} << 32, int64{1} << 32, 1.0 / 3.0},
      {int64{1} << 58, (int64{1} << 58) - 1, 1.0},  // 2^60 kB: one page short rounds to all
      {int64{1} << 58, 1, 0x1p-58},
      // Dividing the counts as doubles would be one unit in the last place off in each of these
      // (the shares by exact rational arithmetic).
      {182076244213740021, 18189305743064005, 0x1.99301a53cf0c4p-4},
      {52002150855488572, 34028856018065572, 0x1.4f0a1c3e3e459p-1},
      {238136223615469821, 159350925262949653, 0x1.569bf804aaa2ep-1},
      // Just past 2^53 pages, where dividing as doubles is off already.
      {10069315697783869, 8507215452428452, 0x1.b0922f570edc5p-1},
      // A quotient whose bits past the 64th all but break a tie: only the sticky bit rounds it up.
      {12710417587555557, 12340449817307899, 0x1.f118d43e7ac87p-1},
      {std::numeric_limits<int64>::max(), std::numeric_limits<int64>::max() - 1, 1.0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ValueFor(c.maxPages, c.usedPages), c.share) << c.usedPages << " / " << c.maxPages;
  }
}

}  // namespace
