#pragma once
// A window's backing store: the pixels its views draw into (the truth of what the window
// shows) and the damage that says what of them the screen still lacks. Every change to the
// pixels goes through here, so that none is ever left out of the next present. Device pixels
// throughout; the pixels themselves belong to the window's surface.

#include "platform/InterfaceDefs.h"
#include "platform/private/PixelRegion.h"
#include "platform/private/PixelStore.h"

namespace kestrin {

class DisplaySurface;

// The store's word for an opaque colour.
constexpr uint32 PixelWord(rgb_color color) {
  return (uint32(color.red) << 16) | (uint32(color.green) << 8) | uint32(color.blue);
}

class BackingStore {
 public:
  // The surface's store from now on; nullptr: none (the window is not on a display).
  void Attach(DisplaySurface* surface);
  bool HasPixels() const { return pixels_.pixels != nullptr; }
  IntRect Area() const { return pixels_.Area(); }

  // The pixels as drawing finds them: a band that scrolls sideways may be a turned ring.
  const PixelStore& Pixels() const { return pixels_; }
  // The pixels laid out as the content is: a turned ring is turned back first.
  const PixelStore& Unturned();

  // A new, zeroed store of the new size, all of it to be drawn again.
  void Resize(int32 width, int32 height);

  // The pixels of `area` changed.
  void Touched(const IntRect& area) { damage_.MarkDirty(area); }
  void Fill(const IntRect& area, uint32 word);
  // Moves the pixels of `source` (clipped already) by (dx, dy). `vacatedRedrawn`: what the move
  // leaves behind inside its band will be drawn afresh, so a sideways move may just turn the
  // band's ring.
  void Move(const IntRect& source, int32 dx, int32 dy, bool vacatedRedrawn);

  // The screen lost this area as it stood before the copies still waiting to be presented.
  void ScreenLost(const IntRect& area);
  // Nothing was lost, but what the screen shows there must come from the store again, exactly
  // as after a loss.
  void PresentAgain(const IntRect& area) { ScreenLost(area); }
  // Hands the screen what it lacks, once per cycle of the window's loop.
  void Present();

 private:
  void MovePixels(const IntRect& from, int32 dx, int32 dy);
  void TurnRingBack();

  DisplaySurface* surface_ = nullptr;
  PixelStore pixels_;
  Damage damage_;
};

}  // namespace kestrin
