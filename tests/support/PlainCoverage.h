#pragma once
// The graph's exact-area rule read plainly, with none of the shading's fast paths or memos: the
// share of the pixel row whose upper edge is `upper` that lies above the line rising from `lo` to
// `hi` across the column. Tests compare the shading against it.

#include <cstdint>

#include "core/KestrinColor.h"

namespace kestrin::test {

inline double PlainCoverage(double lo, double hi, double upper) {
  const double rise = hi - lo;
  const double lower = upper - 1.0;
  if (lower >= hi) return 1.0;
  if (!(upper > lo)) return 0.0;
  if (upper > hi) {
    if (lower < lo) return static_cast<float>((upper - hi) + rise * 0.5);
    return ((lower - lo) / rise + 1.0) * ((hi - lower) * 0.5) + (upper - hi);
  }
  if (lower < lo) return ((upper - lo) / rise) * ((upper - lo) * 0.5);
  return static_cast<float>((upper - 0.5 - lo) / rise);
}

// The pixel word of that row read plainly: background over graph by the coverage, top colours
// over bottom ones by the row's upper edge over the row count, in linear light.
// c: background top, background bottom, graph top, graph bottom.
inline uint32_t PlainPixel(double lo, double hi, double upper, int32_t rows,
                           const KestrinColor c[4]) {
  const double t = PlainCoverage(lo, hi, upper);
  const auto u = static_cast<float>(upper / rows);
  const float above = static_cast<float>(t);
  const float below = static_cast<float>(1.0 - t);
  const KestrinColor bottom = above * c[1] + below * c[3];
  const KestrinColor top = above * c[0] + below * c[2];
  return static_cast<uint32_t>(static_cast<unsigned long>(u * top + (1.0f - u) * bottom));
}

}  // namespace kestrin::test
