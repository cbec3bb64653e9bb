/*
 * Checks that RoundHalfAway turns a double into the nearest int64, with halves going away from
 * zero. Values inside the int64 range are held to a table and to std::llround; those beyond it,
 * and NaN, only to a table, since the library leaves its result there unspecified. Two cases are
 * also evaluated at compile time, so the function must stay constexpr.
 */
#include "platform/RoundHalfAway.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int64 kMax = std::numeric_limits<int64>::max();
constexpr int64 kMin = std::numeric_limits<int64>::min();

struct RoundingCase {
  double value;
  int64 expected;
};

// Halves of both signs, the neighbours of a half that x + 0.5 gets wrong, the last doubles with
// a fraction, whole values past 2^53, floats as the kit's coordinates are.
constexpr RoundingCase kInRange[] = {
    {0.0, 0},
    {-0.0, 0},
    {0.5, 1},
    {-0.5, -1},
    {1.5, 2},
    {2.5, 3},
    {-2.5, -3},
    {0.49999999999999994, 0},
    {-0.49999999999999994, 0},
    {0.5000000000000001, 1},
    {1.4999999999999998, 1},
    {2251799813685248.5, 2251799813685249},  // 2^51 + 0.5
    {-2251799813685248.5, -2251799813685249},
    {4503599627370497.0, 4503599627370497},  // 2^52 + 1: x + 0.5 gives 2^52 + 2
    {-4503599627370497.0, -4503599627370497},
    {9007199254740994.0, 9007199254740994},
    {1e18, 1000000000000000000},
    {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
    {-9223372036854775808.0, kMin},                // -2^63 itself
    {double(0.49999997f), 0},
    {double(2.5f), 3},
    {double(-1023.5f), -1024},
    {double(8388609.0f), 8388609},  // 2^23 + 1
};

TEST(RoundHalfAway, GivesTheLibrarysNearestWholeNumber) {
  for (const RoundingCase& c : kInRange) {
    // Hexfloat prints the exact bits, which tells 0.5 from its nearest neighbours.
    EXPECT_EQ(RoundHalfAway(c.value), c.expected) << std::hexfloat << c.value;
    EXPECT_EQ(RoundHalfAway(c.value), std::llround(c.value)) << std::hexfloat << c.value;
  }
}

TEST(RoundHalfAway, SaturatesBeyondTheRangeAndGivesZeroForNaN) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The first value is 2^63, one more than kMax; the second is the next double below -2^63, 2048
  // further down.
  constexpr RoundingCase kBeyond[] = {
      {9223372036854775808.0, kMax},
      {-9223372036854777856.0, kMin},
      {1e300, kMax},
      {-1e300, kMin},
      {kInf, kMax},
      {-kInf, kMin},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const RoundingCase& c : kBeyond) EXPECT_EQ(RoundHalfAway(c.value), c.expected) << c.value;
}

// Rounding halves to even would give -2 for the first; adding 0.5 to the second already rounds up
// to 1.0.
static_assert(RoundHalfAway(-2.5) == -3 && RoundHalfAway(0.49999999999999994) == 0);

}  // namespace
