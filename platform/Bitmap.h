#pragma once
// BBitmap: pixels in memory. B_RGB32 pixels are little-endian 32-bit words 0x00RRGGBB, row 0
// first, BytesPerRow() bytes from one row to the next. A new bitmap is all zero.
//
// Its bounds are logical pixels, as everywhere in the program. A bitmap may hold several
// memory pixels per logical one (Scale()): made at the screen's scale (BScreen) it is drawn
// 1:1 into the device pixels of a window, sharp; at another scale it is sampled to fit.

#include <memory>

#include "platform/InterfaceDefs.h"
#include "platform/Rect.h"

class BBitmap {
 public:
  // bounds (0, 0)-(w, h) makes (w + 1) x (h + 1) pixels. Only B_RGB32 is supported; another
  // space, or invalid bounds, gives an empty bitmap whose InitCheck() is B_BAD_VALUE.
  // acceptsViews and needsContiguous are accepted and change nothing: the pixels are always one
  // contiguous block, and no view draws into a bitmap.
  // scale: memory pixels per logical pixel each way, 1 to 4 (anything else gives an empty
  // bitmap); the pixels are (w + 1) scale x (h + 1) scale.
  BBitmap(BRect bounds, color_space space, bool acceptsViews = false, bool needsContiguous = false,
          int32 scale = 1);
  ~BBitmap();
  BBitmap(const BBitmap&) = delete;
  BBitmap& operator=(const BBitmap&) = delete;

  status_t InitCheck() const;
  void* Bits() { return pixels_.get(); }
  const void* Bits() const { return pixels_.get(); }
  int32 BitsLength() const { return bytesPerRow_ * height_; }
  int32 BytesPerRow() const { return bytesPerRow_; }
  BRect Bounds() const { return bounds_; }
  color_space ColorSpace() const { return space_; }

  // Pixel columns and rows of the memory.
  int32 PixelWidth() const { return width_; }
  int32 PixelHeight() const { return height_; }
  int32 Scale() const { return scale_; }

 private:
  BRect bounds_;
  color_space space_;
  int32 scale_;
  int32 width_ = 0;
  int32 height_ = 0;
  int32 bytesPerRow_ = 0;
  std::unique_ptr<uint32[]> pixels_;
};
