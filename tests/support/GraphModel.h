#pragma once
// What the graph view must show, worked out beside it: each sample shades one column of a ring
// in the colours of the moment, and the ring is shown oldest column first.

#include <array>
#include <vector>

#include "core/KestrinColor.h"
#include "core/ShadeColumn.h"
#include "view/KestrinView.h"

namespace kestrin::test {

using GraphColors = std::array<KestrinColor, 4>;

// The colours the graph starts with, by slot.
inline GraphColors DefaultGraphColors() {
  GraphColors colors;
  for (size_t slot = 0; slot < colors.size(); ++slot) {
    colors[slot] = KestrinColor(KestrinView::kDefaultColors[slot]);
  }
  return colors;
}

// One graph column as the view must shade it, top row first.
inline std::vector<uint32> Shaded(float previous, float next,
                                  const GraphColors& colors = DefaultGraphColors()) {
  std::vector<uint32> column(KestrinView::kRows);
  ShadeColumn(previous, next, colors.data(), column.data(), 1);
  return column;
}

// The graph's history: a ring of shaded columns and the column the next sample goes to.
class GraphModel {
 public:
  static constexpr int32 kColumns = KestrinView::kColumns;
  static constexpr int32 kRows = KestrinView::kRows;

  // A sample of the given height in pixels, shaded from the previous one.
  void Sample(float height) {
    ShadeColumn(lastHeight_, height, colors_.data(), &ring_[writeColumn_], kColumns);
    lastHeight_ = height;
    writeColumn_ = (writeColumn_ + 1) % kColumns;
  }

  // The colour of a slot for the samples from now on.
  void SetColor(uint32 slot, KestrinColor color) { colors_[slot] = color; }

  // The view's pixels, row by row: the oldest column at the left, the newest at the right.
  std::vector<uint32> Screen() const {
    std::vector<uint32> screen(ring_.size());
    for (int32 y = 0; y < kRows; ++y) {
      for (int32 x = 0; x < kColumns; ++x) {
        screen[y * kColumns + x] = ring_[y * kColumns + (writeColumn_ + x) % kColumns];
      }
    }
    return screen;
  }

  // The right-most column of the view, top row first.
  std::vector<uint32> NewestColumn() const {
    const int32 newest = (writeColumn_ + kColumns - 1) % kColumns;
    std::vector<uint32> column(kRows);
    for (int32 y = 0; y < kRows; ++y) column[y] = ring_[y * kColumns + newest];
    return column;
  }

  int32 WriteColumn() const { return writeColumn_; }

 private:
  std::vector<uint32> ring_ = std::vector<uint32>(kColumns * kRows, 0);  // a new bitmap: black
  int32 writeColumn_ = 0;
  float lastHeight_ = 0.0f;
  GraphColors colors_ = DefaultGraphColors();
};

}  // namespace kestrin::test
