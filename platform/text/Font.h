#pragma once
// A scalable font opened at one pixel size: text measurement and anti-aliased rendering into
// 8-bit coverage masks. Glyphs are rasterised once and kept, so drawing the same labels again
// costs no rasterising and, with a reused mask, no allocation.
//
// Texts are UTF-8; bytes that are not valid UTF-8 show as U+FFFD. Positions are whole pixels,
// x to the right and y downward, measured from the pen's start on the baseline.
//
// One font may be used from several window threads: each call takes the font's own lock.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SupportDefs.h"

namespace kestrin {

// The pixels a text inks: columns [left, right) and rows [top, bottom) around the pen's start.
// Empty (all zero) when nothing is inked, as for "" or " ".
struct InkBox {
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;
  int32 bottom = 0;

  bool IsEmpty() const { return right <= left || bottom <= top; }
  int32 Width() const { return right - left; }
  int32 Height() const { return bottom - top; }
  friend bool operator==(const InkBox&, const InkBox&) = default;
};

// 8-bit coverage, 0 = untouched to 255 = fully covered, `width` bytes per row, row 0 first.
// `ink` says where the mask lies around the pen's start; the mask is exactly the ink box.
struct CoverageMask {
  InkBox ink;
  std::vector<uint8> coverage;

  int32 Width() const { return ink.Width(); }
  int32 Height() const { return ink.Height(); }
  uint8 At(int32 x, int32 y) const { return coverage[static_cast<size_t>(y * Width() + x)]; }
};

class Font {
 public:
  // nullptr when FreeType cannot open the file as a scalable font at that size.
  static std::unique_ptr<Font> Open(const std::string& path, int32 faceIndex, int32 pixelSize);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int32 PixelSize() const;
  // Rows above and below the baseline that the font's lines may ink (rounded outward).
  int32 Ascent() const;
  int32 Descent() const;
  // Rows above the baseline that capitals and digits ink.
  int32 CapHeight() const;
  std::string FamilyName() const;

  // How far the pen moves over the text (kerning included).
  int32 Advance(std::string_view text) const;
  InkBox Ink(std::string_view text) const;
  // Renders the text's ink into `mask`, reusing its memory when it is large enough.
  void Render(std::string_view text, CoverageMask& mask) const;

  // Glyphs rasterised so far.
  size_t CachedGlyphCount() const;

 private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrin
