#pragma once
// Basic types of the kit layer, spelled the way the rest of the program expects them.

#include <cstddef>
#include <cstdint>

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

using status_t = int32;
using bigtime_t = int64;  // microseconds

enum : status_t {
  B_OK = 0,
  B_ERROR = -1,
  B_NO_MEMORY = -2,
  B_BAD_VALUE = -3,
  B_BAD_INDEX = -4,
  B_BAD_TYPE = -5,
  B_NAME_NOT_FOUND = -6,
  B_TIMED_OUT = -7,
  B_MESSAGE_NOT_UNDERSTOOD = -8,
};

// A colour as four bytes in this order: red, green, blue, alpha.
struct rgb_color {
  uint8 red;
  uint8 green;
  uint8 blue;
  uint8 alpha;

  friend constexpr bool operator==(const rgb_color&, const rgb_color&) = default;
};
static_assert(sizeof(rgb_color) == 4, "rgb_color is a 4-byte record");
