#pragma once
// The pixels of a window in memory, as a surface hands them to the kit: 0x00RRGGBB words, rows
// of `stride` words.

#include <algorithm>
#include <cstddef>

#include "platform/SupportDefs.h"
#include "platform/private/PixelRegion.h"

namespace kestrin {

// A window's pixels in memory. One part of them, the band of a view that scrolls sideways, may
// be kept as a ring of columns: scrolling it then moves a start column instead of every pixel.
// Content column x of `ring` lives in store column ring.left + (x - ring.left + ringShift) mod
// ring.Width(); every other pixel, and every row, is where the content has it.
struct PixelStore {
  uint32* pixels = nullptr;
  int32 width = 0;
  int32 height = 0;
  int32 stride = 0;  // words from one row to the next
  IntRect ring;
  int32 ringShift = 0;  // 0 <= ringShift < ring.Width(); 0: laid out as the content is

  // A row of memory, not of content: within the ring its columns are turned by ringShift.
  uint32* Row(int32 y) const { return pixels + static_cast<ptrdiff_t>(y) * stride; }
  IntRect Area() const { return {0, 0, width, height}; }
  bool IsTurned() const { return ringShift != 0; }

  int32 StoredColumn(int32 x, int32 y) const {
    if (ringShift == 0 || x < ring.left || x >= ring.right || y < ring.top || y >= ring.bottom) {
      return x;
    }
    const int32 column = x - ring.left + ringShift;
    return ring.left + (column < ring.Width() ? column : column - ring.Width());
  }
  // The word of content pixel (x, y).
  uint32* At(int32 x, int32 y) const { return Row(y) + StoredColumn(x, y); }

  // Calls piece(stored, contentLeft) for the parts of a content area as memory holds them:
  // `stored` is where a part lies in the store (same rows), contentLeft where its first column
  // is in the content. One call unless the area crosses the turned ring; then at most five.
  template <typename Piece>
  void ForEachPiece(const IntRect& area, Piece&& piece) const {
    if (area.IsEmpty()) return;
    if (ringShift == 0 || !area.Intersects(ring)) {
      piece(area, area.left);
      return;
    }
    const int32 top = std::max(area.top, ring.top);
    const int32 bottom = std::min(area.bottom, ring.bottom);
    if (area.top < top) piece(IntRect{area.left, area.top, area.right, top}, area.left);
    if (area.left < ring.left) piece(IntRect{area.left, top, ring.left, bottom}, area.left);
    const int32 left = std::max(area.left, ring.left);
    const int32 right = std::min(area.right, ring.right);
    const int32 start = StoredColumn(left, top);
    const int32 firstWidth = std::min(right - left, ring.right - start);
    piece(IntRect{start, top, start + firstWidth, bottom}, left);
    if (firstWidth < right - left) {
      piece(IntRect{ring.left, top, ring.left + (right - left - firstWidth), bottom},
            left + firstWidth);
    }
    if (ring.right < area.right) piece(IntRect{ring.right, top, area.right, bottom}, ring.right);
    if (bottom < area.bottom) piece(IntRect{area.left, bottom, area.right, area.bottom}, area.left);
  }
};

}  // namespace kestrin
