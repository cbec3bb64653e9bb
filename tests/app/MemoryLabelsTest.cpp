#include "app/MemoryLabels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

namespace {

LabelFits AtMostCharacters(size_t count) {
  return [count](const std::string& text) { return text.size() <= count; };
}

TEST(MemoryLabelMegabytes, ThreeQuartersHalfAndQuarterOfThePages) {
  EXPECT_EQ(MemoryLabelMegabytes(32768), (std::array<int64, 3>{96, 64, 32}));
  // Each division truncates: 49149 / 1024, 16383 / 512, 16383 / 1024.
  EXPECT_EQ(MemoryLabelMegabytes(16383), (std::array<int64, 3>{47, 31, 15}));
  EXPECT_EQ(MemoryLabelMegabytes(1), (std::array<int64, 3>{0, 0, 0}));
}

TEST(MemoryLabelMegabytes, MatchesTheThirtyTwoBitFormulaAndGoesOnPastItsOverflow) {
  // The largest page count whose triple still fits 32 bits: both must agree there.
  constexpr int32 kLastExact = std::numeric_limits<int32>::max() / 3;
  for (int32 pages : {1023, 1024, 262143, 4194304, kLastExact}) {
    const auto labels = MemoryLabelMegabytes(pages);
    EXPECT_EQ(labels[0], pages * 3 / 1024) << pages;
    EXPECT_EQ(labels[1], pages / 512) << pages;
    EXPECT_EQ(labels[2], pages / 1024) << pages;
  }
  // 4 TB of pages: 32-bit arithmetic would have made the top label negative.
  EXPECT_EQ(MemoryLabelMegabytes(1 << 30), (std::array<int64, 3>{3145728, 2097152, 1048576}));
  EXPECT_EQ(MemoryLabelMegabytes(std::numeric_limits<int32>::max()),
            (std::array<int64, 3>{6291455, 4194303, 2097151}));
  // Past 2^61 pages even the 64-bit triple would overflow.
  constexpr int64 kMostPages = std::numeric_limits<int64>::max();
  EXPECT_EQ(MemoryLabelMegabytes(kMostPages),
            (std::array<int64, 3>{27021597764222975, 18014398509481983, 9007199254740991}));
}

struct TextCase {
  int64 megabytes;
  size_t room;  // characters that fit
  const char* text;
};

void PrintTo(const TextCase& c, std::ostream* out) {
  *out << c.megabytes << " MB in " << c.room << " characters";
}

class MemoryLabelTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(MemoryLabelTextTest, ChoosesTheFirstFormThatFits) {
  const TextCase& c = GetParam();
  EXPECT_EQ(MemoryLabelText(c.megabytes, AtMostCharacters(c.room)), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryLabelTextTest,
    testing::Values(
        // Megabytes whenever they fit, however large.
        TextCase{96, 5, "96MB"}, TextCase{0, 5, "0MB"}, TextCase{12288, 7, "12288MB"},
        // Exact gigabytes lose nothing.
        TextCase{12288, 5, "12GB"}, TextCase{2048, 5, "2GB"},
        // One decimal where a whole number would be far off, and rounded half up.
        TextCase{1536, 5, "1.5GB"}, TextCase{7987, 5, "7.8GB"}, TextCase{1076, 5, "1.1GB"},
        TextCase{1074, 5, "1GB"},
        // Two whole digits are close enough when the decimal does not fit.
        TextCase{11980, 5, "12GB"}, TextCase{11980, 6, "11.7GB"}, TextCase{10189, 5, "10GB"},
        // Under 0.95 GB there is no gigabyte form: "0.9GB" could be 5 % off, "1GB" 11 %.
        TextCase{999, 4, "1GB"}, TextCase{900, 4, "900MB"},
        // Terabytes where four-digit gigabytes are too wide.
        TextCase{3145728, 5, "3TB"}, TextCase{3145728, 6, "3072GB"}, TextCase{1572864, 5, "1.5TB"},
        TextCase{1048535, 5, "1TB"},
        // And so on, for machines of 2^60 kB.
        TextCase{int64{3} << 48, 5, "768EB"}, TextCase{int64{3} << 38, 5, "768PB"},
        TextCase{int64{3} << 48, 0, "768EB"},
        // Nothing fits: the shortest form still says the right thing.
        TextCase{12288, 0, "12GB"}, TextCase{3145728, 0, "3TB"}));

// Whatever the room, a shortened text rounds the exact amount to the digits it shows, so it is
// never more than 0.5 / 9.5 off.
TEST(MemoryLabelTextTest, EveryShortenedTextIsCloseToTheExactAmount) {
  for (size_t room = 3; room <= 6; ++room) {
    for (int64 megabytes = 1024; megabytes <= (int64{8} << 50); megabytes += megabytes / 97 + 1) {
      const std::string text = MemoryLabelText(megabytes, AtMostCharacters(room));
      const std::string unit = text.substr(text.size() - 2);
      const std::string units[] = {"MB", "GB", "TB", "PB", "EB"};
      const auto power = std::find(std::begin(units), std::end(units), unit) - std::begin(units);
      ASSERT_LT(power, 5) << text;
      const double scale = std::ldexp(1.0, 10 * static_cast<int>(power));
      const double shown = std::strtod(text.c_str(), nullptr) * scale;
      EXPECT_LE(std::abs(shown - megabytes) / megabytes, 0.5 / 9.5 + 1e-9)
          << megabytes << " MB shown as " << text;
    }
  }
}

}  // namespace
