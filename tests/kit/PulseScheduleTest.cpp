// Pulse pacing against an injected clock.

#include <gtest/gtest.h>

#include "platform/private/PulseSchedule.h"

namespace kestrin {
namespace {

constexpr bigtime_t kPeriod = 100000;

TEST(PulseSchedule, DoesNotDriftOverAMillionLatePulses) {
  PulseSchedule schedule;
  const bigtime_t start = 5'000'000;
  schedule.Start(kPeriod, start);
  bigtime_t now = start;
  uint64 lateness = 12345;
  for (int pulse = 1; pulse <= 1'000'000; ++pulse) {
    // Each wake-up comes late by a varying amount short of a period.
    lateness = lateness * 6364136223846793005ull + 1442695040888963407ull;
    // The remainder is 0 to 99998, so a wake-up falls at least 2 before the next deadline and
    // exactly one pulse is due.
    now = start + bigtime_t(pulse) * kPeriod + bigtime_t((lateness >> 33) % (kPeriod - 1));
    ASSERT_TRUE(schedule.TakeDue(now)) << pulse;
    ASSERT_FALSE(schedule.TakeDue(now)) << pulse;
  }
  // Deadlines count from start, not from the late wake-ups; otherwise a million delays would add
  // up here.
  EXPECT_EQ(schedule.Deadline(), start + 1'000'001 * kPeriod);
}

TEST(PulseSchedule, ALongGapGivesOnePulseAndStartsAfresh) {
  PulseSchedule schedule;
  schedule.Start(kPeriod, 0);
  const bigtime_t afterAnHour = 3'600'000'000;
  EXPECT_TRUE(schedule.TakeDue(afterAnHour));
  EXPECT_FALSE(schedule.TakeDue(afterAnHour));
  // The hour spans 36,000 periods; one pulse stands for them all, and the next is a full period
  // from now.
  EXPECT_EQ(schedule.WaitTime(afterAnHour), kPeriod);
  EXPECT_FALSE(schedule.TakeDue(afterAnHour + kPeriod - 1));
  EXPECT_TRUE(schedule.TakeDue(afterAnHour + kPeriod));
}

TEST(PulseSchedule, AClockThatJumpsBackKeepsTheCadence) {
  PulseSchedule schedule;
  schedule.Start(kPeriod, 10'000'000'000);
  ASSERT_TRUE(schedule.TakeDue(10'000'000'000 + kPeriod));
  const bigtime_t back = 10'000'000'000 - 3'600'000'000;
  EXPECT_FALSE(schedule.TakeDue(back));
  // By the old deadline the wait would be an hour and two periods; it must shrink to one period at
  // most, or pulses would stall.
  EXPECT_LE(schedule.WaitTime(back), kPeriod);
  int pulses = 0;
  // Polls every 10,000 through ten periods, both ends included, so one pulse a period makes ten.
  for (bigtime_t now = back; now <= back + 10 * kPeriod; now += kPeriod / 10) {
    pulses += schedule.TakeDue(now) ? 1 : 0;
  }
  EXPECT_EQ(pulses, 10);
}

TEST(PulseSchedule, WaitsExactlyUntilTheDeadlineAndNotAtAllWhenStopped) {
  PulseSchedule schedule;
  EXPECT_EQ(schedule.WaitTime(0), PulseSchedule::kNever);
  EXPECT_FALSE(schedule.TakeDue(1'000'000'000));
  schedule.Start(kPeriod, 1000);
  EXPECT_EQ(schedule.WaitTime(1000), kPeriod);
  EXPECT_EQ(schedule.WaitTime(1000 + kPeriod - 1), 1);
  EXPECT_EQ(schedule.WaitTime(1000 + kPeriod), 0);
  // A period of 0 stops a running schedule, as if it had never been started.
  schedule.Start(0, 2000);
  EXPECT_FALSE(schedule.IsActive());
  EXPECT_EQ(schedule.WaitTime(2000), PulseSchedule::kNever);
}

}  // namespace
}  // namespace kestrin
