#include "core/ShadeCache.h"

#include <cstring>

#include "core/PixelShading.h"

using pixel_shading::MixPixel;
using pixel_shading::PixelWord;

void ShadeCache::Prepare(const KestrinColor colors[4], int32_t rows) {
  float key[12];
  pixel_shading::ColorKey(colors, key);
  if (filled_ && rows_ == rows && std::memcmp(colorKey_, key, sizeof key) == 0) return;
  std::memcpy(colorKey_, key, sizeof key);
  rows_ = rows;
  for (int32_t row = 0; row < rows; ++row) {
    const float topWeight = pixel_shading::TopWeightOfRow(row, rows);
    wholeBackground_[row] = PixelWord(MixPixel(colors, 1.0, topWeight));
    wholeGraph_[row] = PixelWord(MixPixel(colors, 0.0, topWeight));
  }
  filled_ = true;
}
