#pragma once
// How 0x00RRGGBB words become the screen's pixels, whatever its depth (16, 24 or 30 bits) and
// byte order.

#include <array>

#include "platform/SupportDefs.h"

namespace kestrin {

// A lookup per channel into the visual's masks. Knows nothing of X beyond the numbers.
class X11PixelFormat {
 public:
  struct Masks {
    unsigned long red;
    unsigned long green;
    unsigned long blue;
  };

  X11PixelFormat(const Masks& masks, int bitsPerPixel, bool leastSignificantByteFirst);

  // The store's words are the screen's pixels as they are.
  bool IsDirect() const { return direct_; }
  int BytesPerPixel() const { return bitsPerPixel_ / 8; }

  // `count` words into as many pixels of BytesPerPixel() bytes each.
  void Convert(const uint32* from, uint8* to, int32 count) const;
  // One word as the screen's pixel value.
  uint32 PixelOf(uint32 word) const;

 private:
  using Channel = std::array<uint32, 256>;

  static void FillChannel(Channel& table, unsigned long mask);

  int bitsPerPixel_;
  bool leastSignificantFirst_;
  bool direct_ = false;
  Channel red_{};
  Channel green_{};
  Channel blue_{};
};

}  // namespace kestrin
