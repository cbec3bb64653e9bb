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

  // Whether this buffer can be brought up to date from the one last shown, whose backlog is
  // `shown`: this one missed earlier cycles, and that one lacks only the cycle being presented,
  // with at most one copy in it.
  bool CanCatchUpFrom(const BufferBacklog& shown) const;
  // The same as CatchUp, in one copy of each pixel from the buffer last shown (opaque already)
  // instead of a pass over the store: where this cycle's copy moved pixels, they are taken
  // from where it took them; everything else this buffer lacks is the same there. Then this
  // cycle's drawing comes from the store. Only where CanCatchUpFrom(shown).
  void CatchUpFrom(const PixelStore& buffer, const BufferBacklog& shown,
                   const PixelStore& shownPixels, const PixelStore& store, uint32 opaque);

 private:
  void FillFromStore(const PixelStore& buffer, const PixelRegion& areas, const PixelStore& store,
                     uint32 opaque) const;
  void ReplayCopy(const PixelStore& buffer, const Damage::Copy& copy) const;

  IntRect area_;
  Damage lacking_;
  int32 cyclesMissed_ = 0;
};

}  // namespace kestrin
