#pragma once

#include <limits>

#include "platform/SupportDefs.h"

// The nearest whole number, halves away from zero, as the C library's llround and lround give it,
// without linking the maths library for them. Adding 0.5 and truncating would not do: it rounds
// 0.49999999999999994 up to 1 (the sum rounds to 1.0) and odd values from 2^52 on up by one.
// Beyond the range of int64 the result saturates, and NaN gives 0, where the library's is
// unspecified.
constexpr int64 RoundHalfAway(double value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (!(value == value)) return 0;
  if (value >= kTwoTo63) return std::numeric_limits<int64>::max();
  if (value <= -kTwoTo63) return std::numeric_limits<int64>::min();
  // Truncation is exact, and so is the fraction: below 2^52 the whole part shares the value's
  // binary exponent, or is 0; from 2^52 up every double is whole.
  const auto whole = static_cast<int64>(value);
  const double fraction = value - static_cast<double>(whole);
  if (fraction >= 0.5) return whole + 1;
  if (fraction <= -0.5) return whole - 1;
  return whole;
}
