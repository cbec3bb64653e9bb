#include "core/ShadeColumn.h"

#include "core/ShadeSample.h"

// A column is a sample at one device pixel per logical pixel, word for word.
void ShadeColumn(float previousHeight, float newHeight, const KestrinColor colors[4],
                 uint32_t* target, int32_t rowStride) {
  ShadeSample(previousHeight, newHeight, colors, target, rowStride, 1);
}
