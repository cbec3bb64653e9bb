#include "app/MemoryReadout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr int64 kPagesPerGigabyte = 262144;

std::string Readout(int64 used, int64 total, int64 ageTenths, const char* label) {
  char text[96];
  FormatMemoryReadout(used, total, ageTenths, MemoryUnitOfLabel(label), text, sizeof text);
  return text;
}

TEST(MemoryReadoutTest, SpeaksInTheLabelsUnit) {
  struct Case {
    int64 used, total, ageTenths;
    const char* label;
    const char* want;
  };
  const Case cases[] = {
      // 9.4 GB of 23.4 GB: amounts rounded to a tenth of the unit, the share to a percent.
      {kPagesPerGigabyte * 94 / 10, kPagesPerGigabyte * 234 / 10, 123, "17.6GB",
       "9.4 GB of 23.4 GB, 40%, 12.3 s ago"},
      {8192, 32768, 0, "96MB", "32 MB of 128 MB, 25%, now"},
      {0, 32768, 1, "96MB", "0 MB of 128 MB, 0%, 0.1 s ago"},
      {32768, 32768, 599, "96MB", "128 MB of 128 MB, 100%, 59.9 s ago"},
      {kPagesPerGigabyte * 1536, kPagesPerGigabyte * 4096, 5, "3TB",
       "1.5 TB of 4.0 TB, 38%, 0.5 s ago"},
      // Half a unit rounds up; a share just under a half percent rounds down.
      {kPagesPerGigabyte / 20 + 1, kPagesPerGigabyte, 0, "12GB", "0.1 GB of 1.0 GB, 5%, now"},
      {49, 10000, 0, "29MB", "0 MB of 39 MB, 0%, now"},
      // A total of none has no share of it to tell.
      {8192, 0, 0, "96MB", "32 MB of 0 MB, 0%, now"},
      {0, 0, 0, "96MB", "0 MB of 0 MB, 0%, now"},
  };
  for (const Case& c : cases) EXPECT_EQ(Readout(c.used, c.total, c.ageTenths, c.label), c.want);
}

TEST(MemoryReadoutTest, ATooSmallBufferIsCutAndTerminated) {
  char text[8];
  FormatMemoryReadout(8192, 32768, 0, MemoryUnitOfLabel("96MB"), text, sizeof text);
  EXPECT_STREQ(text, "32 MB o");
}

TEST(MemoryReadoutTest, SwapEndsTheLineOnlyOnAMachineWithSwap) {
  struct Case {
    int64 swapUsed, swapTotal;
    const char* label;
    const char* want;
  };
  const Case cases[] = {
      {0, 0, "17.6GB", "32 MB of 128 MB, 25%, now"},
      {kPagesPerGigabyte * 4 / 10, kPagesPerGigabyte * 8, "17.6GB",
       "32 MB of 128 MB, 25%, now \u00B7 swap 0.4 of 8.0 GB"},
      {0, kPagesPerGigabyte * 2, "17.6GB", "32 MB of 128 MB, 25%, now \u00B7 swap 0.0 of 2.0 GB"},
      {25600, 51200, "96MB", "32 MB of 128 MB, 25%, now \u00B7 swap 100 of 200 MB"},
  };
  for (const Case& c : cases) {
    char text[96];
    // The first part as any reading's, so that only the swap differs.
    std::snprintf(text, sizeof text, "32 MB of 128 MB, 25%%, now");
    AppendSwapReadout(c.swapUsed, c.swapTotal, MemoryUnitOfLabel(c.label), text, sizeof text);
    EXPECT_STREQ(text, c.want) << c.label;
  }
}

TEST(MemoryReadoutTest, SwapIsCutToTheBufferAndTerminated) {
  char text[32];
  FormatMemoryReadout(8192, 32768, 0, MemoryUnitOfLabel("96MB"), text, sizeof text);
  AppendSwapReadout(25600, 51200, MemoryUnitOfLabel("96MB"), text, sizeof text);
  EXPECT_STREQ(text, "32 MB of 128 MB, 25%, now \u00B7 sw");
  // A full buffer takes nothing more.
  char full[8] = "1234567";
  AppendSwapReadout(25600, 51200, MemoryUnitOfLabel("96MB"), full, sizeof full);
  EXPECT_STREQ(full, "1234567");
}

}  // namespace
