#pragma once

#include <cstdint>

#include "core/KestrinColor.h"

// Rows in one column of the memory graph; a height of kShadeColumnRows means all memory in use.
inline constexpr int32_t kShadeColumnRows = 128;

// Writes one anti-aliased column of the graph: kShadeColumnRows pixel words (0x00RRGGBB), row 0
// (the top) at target[0], each further row rowStride words on. The graph line runs straight from
// previousHeight to newHeight (pixels, measured up from the bottom, not clamped); each pixel mixes
// background and graph by the share of its area above the line, all in linear light.
//
// colors: 0 background top, 1 background bottom, 2 graph top, 3 graph bottom.
void ShadeColumn(float previousHeight, float newHeight, const KestrinColor colors[4],
                 uint32_t* target, int32_t rowStride);
