#include "core/ShadeColumn.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/PixelShading.h"

namespace {

using pixel_shading::ColorKey;
using pixel_shading::CoverageAboveLine;
using pixel_shading::GraphLine;
using pixel_shading::kBitsOfOne;
using pixel_shading::MixPixel;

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
  ColorKey(colors, bits);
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
