#pragma once

#include <cstdint>

#include "core/KestrinColor.h"
#include "core/ShadeColumn.h"

// The largest number of device pixels per logical pixel a sample is shaded at.
inline constexpr int32_t kMaxShadeScale = 4;

// Device rows of a sample shaded at this scale: each of the graph's rows is scale rows tall.
constexpr int32_t ShadeSampleRows(int32_t scale) { return kShadeColumnRows * scale; }

// Most rows of a sample lie wholly above or wholly below the graph line, and their pixels then
// depend on nothing but the colours, the row and the row count. A cache keeps those words for the
// colours and row count it was last prepared for, so a sample of the same colours mixes only the
// rows its line cuts: the same words as mixing them, to the bit. Each graph keeps one of its own,
// so graphs of different colours never make each other's words again.
//
// Holds no pointer and allocates nothing; a new one is empty.
class ShadeCache {
 public:
  // Makes the words of `rows` rows (1 to ShadeSampleRows(kMaxShadeScale)) for these colours,
  // unless the last call was for the same row count and the same colours, bit for bit.
  void Prepare(const KestrinColor colors[4], int32_t rows);

  int32_t Rows() const { return rows_; }
  // The pixel of a row with coverage exactly 1: background alone.
  uint32_t WholeBackground(int32_t row) const { return wholeBackground_[row]; }
  // The pixel of a row with coverage exactly 0: graph alone.
  uint32_t WholeGraph(int32_t row) const { return wholeGraph_[row]; }

 private:
  static constexpr int32_t kMostRows = ShadeSampleRows(kMaxShadeScale);

  bool filled_ = false;
  int32_t rows_ = 0;
  float colorKey_[12] = {};
  uint32_t wholeBackground_[kMostRows] = {};
  uint32_t wholeGraph_[kMostRows] = {};
};
