#pragma once
// What one of a window's buffers lacks of the backing store since it was last brought up to
// date, and how it catches up. A buffer that missed only the cycle being presented replays that
// cycle's copies within itself; one that missed earlier cycles too takes every pixel it lacks
// from the store at once, so that each pixel is copied once however many cycles it missed.
// Knows nothing of Wayland: the buffer's pixels are handed in as a plain, unturned store.

#include "platform/SupportDefs.h"
#include "platform/private/PixelRegion.h"
#include "platform/private/PixelStore.h"

namespace kestrin {

class BufferBacklog {
 public:
  // A new buffer lacks all of `area`.
  explicit BufferBacklog(const IntRect& area) : area_(area) { LacksAll(); }

  // One cycle's changes the buffer lacks from now on.
  void Lacks(const Damage& damage);
  void LacksAll();
  // Cycles missed since the last catch-up: a buffer with fewer costs less to bring up to date.
  int32 CyclesMissed() const { return cyclesMissed_; }
  bool IsEmpty() const { return lacking_.IsEmpty(); }

  // Brings `buffer` (the buffer's pixels, laid out as the content is) up to `store`: the
  // copies replayed within it, then the pixels it lacks taken from the store with `opaque`
  // set in each.
  void CatchUp(const PixelStore& buffer, const PixelStore& store, uint32 opaque);

 private:
  void ReplayCopy(const PixelStore& buffer, const Damage::Copy& copy) const;

  IntRect area_;
  Damage lacking_;
  int32 cyclesMissed_ = 0;
};

}  // namespace kestrin
