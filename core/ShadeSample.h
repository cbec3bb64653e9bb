#pragma once

#include <cstdint>

#include "core/KestrinColor.h"
#include "core/ShadeCache.h"
#include "core/ShadeColumn.h"

// Writes one sample of the graph at `scale` device pixels per logical pixel (1 to
// kMaxShadeScale; any other scale writes nothing): `scale` adjacent columns of
// ShadeSampleRows(scale) pixel words, device column k of row r at target[r * rowStride + k], so
// rowStride must be at least the scale.
//
// previousHeight and newHeight are logical heights as ShadeColumn takes them (measured up from the
// bottom, not clamped). In device pixels, with P = scale * previousHeight and N = scale *
// newHeight, the line runs straight across the sample from P to N: column k holds the part from
// e(k) to e(k + 1), where e(j) = P + (N - P) * j / scale in double arithmetic, e(0) being P and
// e(scale) being N exactly. Each column is then shaded as ShadeColumn shades its one column, over
// ShadeSampleRows(scale) rows: coverage by area, the same mixing, and the vertical weight of a row
// its upper edge over the row count. At scale 1 this is ShadeColumn, word for word.
//
// colors: 0 background top, 1 background bottom, 2 graph top, 3 graph bottom. The cache is the
// caller's, prepared here for these colours and this scale; what it holds never changes a word.
void ShadeSample(float previousHeight, float newHeight, const KestrinColor colors[4],
                 uint32_t* target, int32_t rowStride, int32_t scale, ShadeCache& cache);

// The same for a caller that keeps no cache, with one made for this call alone: the same words,
// at the cost of mixing the rows the line does not cut as well.
void ShadeSample(float previousHeight, float newHeight, const KestrinColor colors[4],
                 uint32_t* target, int32_t rowStride, int32_t scale);

// Only device rows firstRow to endRow - 1 of a sample (clipped to its rows), each word
// as ShadeSample writes it; target still points at row 0, and the other rows are left as they
// were. For redrawing part of a sample shaded before, at the cost of those rows alone.
void ShadeSampleBand(float previousHeight, float newHeight, const KestrinColor colors[4],
                     uint32_t* target, int32_t rowStride, int32_t scale, ShadeCache& cache,
                     int32_t firstRow, int32_t endRow);
