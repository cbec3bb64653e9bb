#include "core/ShadeSample.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "core/PixelShading.h"

namespace {

using pixel_shading::CoverageAboveLine;
using pixel_shading::GraphLine;
using pixel_shading::kBitsOfOne;
using pixel_shading::MixPixel;
using pixel_shading::PixelWord;
using pixel_shading::TopWeightOfRow;

// Where the line crosses the boundary j (0..scale) between device columns. The two outer ends
// are the sample's heights themselves, whatever the arithmetic between them would give.
double LineEnd(double from, double to, int32_t j, int32_t scale) {
  if (j == 0) return from;
  if (j == scale) return to;
  return from + (to - from) * j / scale;
}

// Rows firstRow to endRow - 1 of one device column. Rows are taken in three runs, each decided
// by the same test, in the same order, as the coverage itself: rows whose lower edge is at or
// above the line's top (coverage 1), then the rows the line reaches, then rows whose upper edge
// is at or below its bottom (coverage 0). Going down, lower and upper edges only fall, so each
// run ends for good, and a run that starts at any row gives each row the word a whole column
// gives it.
void ShadeDeviceColumn(double end1, double end2, const KestrinColor colors[4],
                       const ShadeCache& levels, uint32_t* target, int32_t rowStride,
                       int32_t firstRow, int32_t endRow) {
  const double hi = std::max(end1, end2);
  const double lo = std::min(end1, end2);
  const GraphLine line{lo, hi, hi - lo};
  const int32_t rows = levels.Rows();
  // Indexed rather than stepped, so the pointer never runs past the bitmap after the last row.
  const auto store = [target, rowStride](int32_t row, uint32_t word) {
    target[static_cast<std::ptrdiff_t>(row) * rowStride] = word;
  };

  int32_t row = firstRow;
  for (; row < endRow && rows - row - 1.0 >= hi; ++row) store(row, levels.WholeBackground(row));
  for (; row < endRow && rows - row > lo; ++row) {
    const double coverage = CoverageAboveLine(line, rows - row);
    const uint64_t coverageBits = std::bit_cast<uint64_t>(coverage);
    if (coverageBits == kBitsOfOne)
      store(row, levels.WholeBackground(row));
    else if (coverageBits == 0)
      store(row, levels.WholeGraph(row));
    else
      store(row, PixelWord(MixPixel(colors, coverage, TopWeightOfRow(row, rows))));
  }
  for (; row < endRow; ++row) store(row, levels.WholeGraph(row));
}

}  // namespace

void ShadeSample(float previousHeight, float newHeight, const KestrinColor colors[4],
                 uint32_t* target, int32_t rowStride, int32_t scale, ShadeCache& cache) {
  ShadeSampleBand(previousHeight, newHeight, colors, target, rowStride, scale, cache, 0,
                  ShadeSampleRows(scale));
}

void ShadeSampleBand(float previousHeight, float newHeight, const KestrinColor colors[4],
                     uint32_t* target, int32_t rowStride, int32_t scale, ShadeCache& cache,
                     int32_t firstRow, int32_t endRow) {
  if (scale < 1 || scale > kMaxShadeScale) return;
  cache.Prepare(colors, ShadeSampleRows(scale));
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, ShadeSampleRows(scale));
  const double from = static_cast<double>(previousHeight) * scale;
  const double to = static_cast<double>(newHeight) * scale;
  for (int32_t column = 0; column < scale; ++column) {
    ShadeDeviceColumn(LineEnd(from, to, column, scale), LineEnd(from, to, column + 1, scale),
                      colors, cache, target + column, rowStride, firstRow, endRow);
  }
}

void ShadeSample(float previousHeight, float newHeight, const KestrinColor colors[4],
                 uint32_t* target, int32_t rowStride, int32_t scale) {
  ShadeCache fresh;
  ShadeSample(previousHeight, newHeight, colors, target, rowStride, scale, fresh);
}
