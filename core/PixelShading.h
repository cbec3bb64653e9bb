#pragma once
// The arithmetic of one shaded pixel, shared by the sample shading and its cache so that both give
// the same words to the bit. Internal to core/: built only with the library's floating-point
// options (no contraction into fused multiply-adds).

#include <cstdint>

#include "core/KestrinColor.h"

namespace pixel_shading {

// The graph line as a segment across one column's unit width, lo and hi its two end heights.
struct GraphLine {
  double lo;
  double hi;
  double rise;  // hi - lo
};

inline double RoundedToFloat(double value) { return static_cast<float>(value); }

// Share of the pixel spanning heights lower..upper (upper = lower + 1) that lies above the line.
// The order of the tests settles the ties: a line touching the pixel's lower edge leaves it wholly
// above (t = 1), one touching its upper edge wholly below (t = 0), and one ending exactly on the
// upper edge is treated as leaving through it. A level line never reaches a branch dividing by
// the rise. Two branches round at once, so that 1 - t is formed from the rounded value.
inline double CoverageAboveLine(const GraphLine& line, double upper) {
  const double lower = upper - 1.0;
  if (lower >= line.hi) return 1.0;
  if (!(upper > line.lo)) return 0.0;
  if (upper > line.hi) {
    if (lower < line.lo)  // the whole line lies inside the pixel
      return RoundedToFloat((upper - line.hi) + line.rise * 0.5);
    // enters through the lower edge, ends inside
    return ((lower - line.lo) / line.rise + 1.0) * ((line.hi - lower) * 0.5) + (upper - line.hi);
  }
  if (lower < line.lo)  // starts inside, leaves through the upper edge
    return ((upper - line.lo) / line.rise) * ((upper - line.lo) * 0.5);
  // crosses from the lower edge to the upper edge
  return RoundedToFloat((upper - 0.5 - line.lo) / line.rise);
}

// Background over graph by coverage, top over bottom by the weight of the pixel's upper edge,
// grouped exactly so: every intermediate colour is rounded to float.
inline KestrinColor MixPixel(const KestrinColor colors[4], double coverage, float topWeight) {
  const float above = static_cast<float>(coverage);
  const float below = static_cast<float>(1.0 - coverage);
  const float bottomWeight = 1.0f - topWeight;
  const KestrinColor bottom = above * colors[1] + below * colors[3];
  const KestrinColor top = above * colors[0] + below * colors[2];
  return topWeight * top + bottomWeight * bottom;
}

// The weight of the top colours in a row: its upper edge over the row count, so the top row is
// wholly top and the bottom row keeps 1/rows of it.
inline float TopWeightOfRow(int32_t row, int32_t rows) {
  return static_cast<float>(static_cast<double>(rows - row) / rows);
}

inline uint32_t PixelWord(const KestrinColor& color) {
  return static_cast<uint32_t>(static_cast<unsigned long>(color));
}

// The colours as the twelve floats a cache of pixels is keyed by, compared bit for bit.
inline void ColorKey(const KestrinColor colors[4], float key[12]) {
  for (int i = 0; i < 4; ++i) {
    key[3 * i] = colors[i].red;
    key[3 * i + 1] = colors[i].green;
    key[3 * i + 2] = colors[i].blue;
  }
}

inline constexpr uint64_t kBitsOfOne = 0x3FF0000000000000u;  // 1.0, and only +0.0 is all zero bits

}  // namespace pixel_shading
