/*
 * Builds a 256-entry table per colour channel from the visual's masks, so that a pixel is three
 * lookups ORed together, which Convert writes out byte by byte in the server's order.
 */
#include "platform/x11/X11PixelFormat.h"

#include <bit>

namespace kestrin {

X11PixelFormat::X11PixelFormat(const Masks& masks, int bitsPerPixel, bool leastSignificantByteFirst)
    : bitsPerPixel_(bitsPerPixel), leastSignificantFirst_(leastSignificantByteFirst) {
  FillChannel(red_, masks.red);
  FillChannel(green_, masks.green);
  FillChannel(blue_, masks.blue);
  direct_ = bitsPerPixel == 32 && masks.red == 0xff0000 && masks.green == 0xff00 &&
            masks.blue == 0xff && leastSignificantByteFirst &&
            std::endian::native == std::endian::little;
}

void X11PixelFormat::Convert(const uint32* from, uint8* to, int32 count) const {
  const int bytes = BytesPerPixel();
  for (int32 i = 0; i < count; ++i, to += bytes) {
    const uint32 pixel = PixelOf(from[i]);
    for (int b = 0; b < bytes; ++b) {
      const int shift = leastSignificantFirst_ ? 8 * b : 8 * (bytes - 1 - b);
      to[b] = uint8(pixel >> shift);
    }
  }
}

// Scales 0..255 to the mask's width, rounding to nearest, and moves it into place. Mask 0xf800
// gives shift 11 and top 31, so 128 becomes 4095 / 255 = 16, stored as 0x8000. An empty mask
// leaves the table all zero.
void X11PixelFormat::FillChannel(Channel& table, unsigned long mask) {
  const int shift = mask == 0 ? 0 : std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const uint32 top = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
  for (uint32 v = 0; v < 256; ++v) {
    table[v] = uint32((uint64(v) * top + 127) / 255) << shift;
  }
}

uint32 X11PixelFormat::PixelOf(uint32 word) const {
  return red_[(word >> 16) & 0xff] | green_[(word >> 8) & 0xff] | blue_[word & 0xff];
}

}  // namespace kestrin
