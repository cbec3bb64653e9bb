#pragma once
// The program's readout read back from a screen's pixels (0x00RRGGBB, row after row): where its
// box is, and whether a text, as the kit renders it at scale 1, is drawn in it.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/DefaultFont.h"

namespace kestrin::test {

// The box's fill and frame: dark on light ground, light on dark.
inline constexpr uint32 kReadoutDark = 0x181818;
inline constexpr uint32 kReadoutLight = 0xFAFAFA;

// Inclusive pixel bounds.
struct ReadoutBox {
  int left, top, right, bottom;
  int Height() const { return bottom - top + 1; }
};

// The bounds of the pixels in the box's colours that run on to the right (its frame and fill),
// within columns [left, right) and rows [top, bottom) of a picture `width` pixels wide.
inline std::optional<ReadoutBox> FindReadoutBox(const std::vector<uint32>& pixels, int width,
                                                int left, int top, int right, int bottom) {
  ReadoutBox box{right, bottom, -1, -1};
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x + 1 < right; ++x) {
      const uint32 p = pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
      if (p != kReadoutDark && p != kReadoutLight) continue;
      if ((pixels[size_t(y) * size_t(width) + size_t(x) + 1] & 0xFFFFFF) != p) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
             std::max(box.bottom, y)};
    }
  }
  if (box.right < 0) return std::nullopt;
  return box;
}

// Whether `text` is drawn somewhere inside the box's frame: its well-covered pixels differ from
// the fill, and the rest of its rectangle is the fill.
inline bool ReadoutShowsText(const std::vector<uint32>& pixels, int width, const ReadoutBox& box,
                             const std::string& text) {
  CoverageMask mask;
  const Font* font = DefaultFont(1);
  if (font == nullptr) return false;
  font->Render(text, mask);
  const auto at = [&](int x, int y) {
    return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
  };
  const uint32 fill = at(box.left + 1, box.top + 1);
  for (int top = box.top + 1; top + mask.Height() <= box.bottom; ++top) {
    for (int left = box.left + 1; left + mask.Width() <= box.right; ++left) {
      bool matches = true;
      for (int y = 0; y < mask.Height() && matches; ++y) {
        for (int x = 0; x < mask.Width() && matches; ++x) {
          const bool inked = at(left + x, top + y) != fill;
          matches = mask.At(x, y) == 0 ? !inked : (mask.At(x, y) < 128 || inked);
        }
      }
      if (matches) return true;
    }
  }
  return false;
}

}  // namespace kestrin::test
