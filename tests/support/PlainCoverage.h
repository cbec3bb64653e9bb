#pragma once
// The graph's exact-area rule read plainly, with none of the shading's fast paths or memos: the
// share of the pixel row whose upper edge is `upper` that lies above the line rising from `lo` to
// `hi` across the column. Tests compare the shading against it.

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

}  // namespace kestrin::test
