#pragma once
// BBitmap: pixels in memory. B_RGB32 pixels are little-endian 32-bit words 0x00RRGGBB, row 0
// first, BytesPerRow() bytes from one row to the next. A new bitmap is all zero.

#include <memory>

#include "platform/InterfaceDefs.h"
#include "platform/Rect.h"

class BBitmap {
 public:
  // bounds (0, 0)-(w, h) makes (w + 1) x (h + 1) pixels. Only B_RGB32 is supported; another
  // space, or invalid bounds, gives an empty bitmap whose InitCheck() is B_BAD_VALUE.
  // acceptsViews and needsContiguous are accepted and change nothing: the pixels are always one
  // contiguous block, and no view draws into a bitmap.
  BBitmap(BRect bounds, color_space space, bool acceptsViews = false, bool needsContiguous = false);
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

  // Pixel columns and rows.
  int32 PixelWidth() const { return width_; }
  int32 PixelHeight() const { return height_; }

 private:
  BRect bounds_;
  color_space space_;
  int32 width_ = 0;
  int32 height_ = 0;
  int32 bytesPerRow_ = 0;
  std::unique_ptr<uint32[]> pixels_;
};
