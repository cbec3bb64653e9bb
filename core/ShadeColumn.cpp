#include "core/ShadeColumn.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// The graph line as a segment across the column's unit width, lo and hi its two end heights.
struct GraphLine {
  double lo;
  double hi;
  double rise;  // hi - lo
};

double RoundedToFloat(double value) { return static_cast<float>(value); }

// Share of the pixel spanning heights lower..upper (upper = lower + 1) that lies above the line.
// The order of the tests settles the ties: a line touching the pixel's lower edge leaves it wholly
// above (t = 1), one touching its upper edge wholly below (t = 0), and one ending exactly on the
// upper edge is treated as leaving through it. A level line never reaches a branch dividing by
// the rise. Two branches round at once, so that 1 - t is formed from the rounded value.
double CoverageAboveLine(const GraphLine& line, double upper) {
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
KestrinColor MixPixel(const KestrinColor colors[4], double coverage, float topWeight) {
  const float above = static_cast<float>(coverage);
  const float below = static_cast<float>(1.0 - coverage);
  const float bottomWeight = 1.0f - topWeight;
  const KestrinColor bottom = above * colors[1] + below * colors[3];
  const KestrinColor top = above * colors[0] + below * colors[2];
  return topWeight * top + bottomWeight * bottom;
}

float TopWeightOfRow(int32_t row) {
  return static_cast<float>(static_cast<double>(kShadeColumnRows - row) / kShadeColumnRows);
}

// Most rows of a column lie wholly above or wholly below the line, and their pixels then depend
// on nothing but the colours and the row. This thread's last colours and those pixels are kept,
// so a column of the same colours mixes only the rows the line cuts: a memo of MixPixel for
// coverage exactly 1 and exactly 0, the same words to the bit. Plain data, so that no
// per-thread constructor runs.
struct LevelRowMemo {
  bool filled;
  float colorBits[12];
  uint32_t wholeBackground[kShadeColumnRows];  // coverage 1
  uint32_t wholeGraph[kShadeColumnRows];       // coverage 0
};
thread_local LevelRowMemo levelRows;

const LevelRowMemo& LevelRowsFor(const KestrinColor colors[4]) {
  float bits[12];
  for (int i = 0; i < 4; ++i) {
    bits[3 * i] = colors[i].red;
    bits[3 * i + 1] = colors[i].green;
    bits[3 * i + 2] = colors[i].blue;
  }
  LevelRowMemo& memo = levelRows;
  if (memo.filled && std::memcmp(memo.colorBits, bits, sizeof bits) == 0) return memo;
  std::memcpy(memo.colorBits, bits, sizeof bits);
  for (int32_t row = 0; row < kShadeColumnRows; ++row) {
    const float topWeight = TopWeightOfRow(row);
    memo.wholeBackground[row] =
        static_cast<uint32_t>(static_cast<unsigned long>(MixPixel(colors, 1.0, topWeight)));
    memo.wholeGraph[row] =
        static_cast<uint32_t>(static_cast<unsigned long>(MixPixel(colors, 0.0, topWeight)));
  }
  memo.filled = true;
  return memo;
}

constexpr uint64_t kBitsOfOne = 0x3FF0000000000000u;  // 1.0, and only +0.0 is all zero bits

}  // namespace

void ShadeColumn(float previousHeight, float newHeight, const KestrinColor colors[4],
                 uint32_t* target, int32_t rowStride) {
  const double hi = std::max(previousHeight, newHeight);
  const double lo = std::min(previousHeight, newHeight);
  const GraphLine line{lo, hi, hi - lo};

  const LevelRowMemo& levels = LevelRowsFor(colors);
  for (int32_t row = 0; row < kShadeColumnRows; ++row) {
    const double coverage = CoverageAboveLine(line, kShadeColumnRows - row);
    const uint64_t coverageBits = std::bit_cast<uint64_t>(coverage);
    uint32_t word;
    if (coverageBits == kBitsOfOne)
      word = levels.wholeBackground[row];
    else if (coverageBits == 0)
      word = levels.wholeGraph[row];
    else
      word = static_cast<uint32_t>(
          static_cast<unsigned long>(MixPixel(colors, coverage, TopWeightOfRow(row))));
    // Indexed rather than stepped, so the pointer never runs past the bitmap after the last row.
    target[static_cast<std::ptrdiff_t>(row) * rowStride] = word;
  }
}
