/*
 * Keeps a window's pixels and its unsent damage in step: Fill and Move record what they change,
 * and Present hands both to the surface, then clears the damage. The store comes from the surface,
 * so Attach and Resize fetch it anew. A sideways scroll may leave one band stored as a ring,
 * rotated by ringShift; Fill copes with that through ForEachPiece, while MovePixels needs the rows
 * it touches unturned.
 */
#include "platform/private/BackingStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/private/DisplayBackend.h"

namespace kestrin {

void BackingStore::Attach(DisplaySurface* surface) {
  surface_ = surface;
  pixels_ = surface != nullptr ? surface->Store() : PixelStore{};
  damage_.Clear();
}

const PixelStore& BackingStore::Unturned() {
  if (pixels_.IsTurned()) {
    if (surface_ != nullptr) surface_->PrepareStore();
    TurnRingBack();
  }
  return pixels_;
}

void BackingStore::Resize(int32 width, int32 height) {
  if (surface_ == nullptr) return;
  surface_->Resize(width, height);
  pixels_ = surface_->Store();
  damage_.Clear();
}

void BackingStore::Fill(const IntRect& area, uint32 word) {
  pixels_.ForEachPiece(area, [this, word](const IntRect& stored, int32) {
    for (int32 y = stored.top; y < stored.bottom; ++y) {
      std::fill(pixels_.Row(y) + stored.left, pixels_.Row(y) + stored.right, word);
    }
  });
  damage_.MarkDirty(area);
}

void BackingStore::Move(const IntRect& source, int32 dx, int32 dy, bool vacatedRedrawn) {
  const IntRect band = source | source.Offset(dx, dy);
  const bool sideways = dy == 0 && dx != 0 && std::abs(dx) < source.Width();
  // The store describes a single ring, so while it is turned only the very same band can turn
  // further; any other band is copied.
  if (sideways && vacatedRedrawn && (band == pixels_.ring || !pixels_.IsTurned())) {
    // The band's columns turn by dx; what falls off one end comes back at the other, where it
    // is drawn afresh. The screen is moved by a copy as before.
    const int32 width = band.Width();
    pixels_.ring = band;
    // For an unturned band 100 wide, dx = -3 gives 3: content column 0 now lies in stored column
    // 3. With dx = 3 the remainder is -3, so the width is added to get 97.
    pixels_.ringShift = ((pixels_.ringShift - dx) % width + width) % width;
  } else {
    if (surface_ != nullptr) surface_->PrepareStore();
    if (pixels_.IsTurned() && band.Intersects(pixels_.ring)) TurnRingBack();
    MovePixels(source, dx, dy);
  }
  damage_.RecordCopy(source, dx, dy);
}

void BackingStore::MovePixels(const IntRect& from, int32 dx, int32 dy) {
  const size_t bytes = size_t(from.Width()) * sizeof(uint32);
  const auto moveRow = [&](int32 y) {
    std::memmove(pixels_.Row(y + dy) + from.left + dx, pixels_.Row(y) + from.left, bytes);
  };
  // Moving down starts at the bottom row, or rows would be overwritten before they are read;
  // memmove covers the overlap within a row when dy is 0.
  if (dy > 0) {
    for (int32 y = from.bottom - 1; y >= from.top; --y) moveRow(y);
  } else {
    for (int32 y = from.top; y < from.bottom; ++y) moveRow(y);
  }
}

void BackingStore::TurnRingBack() {
  const IntRect& ring = pixels_.ring;
  for (int32 y = ring.top; y < ring.bottom; ++y) {
    uint32* row = pixels_.Row(y);
    std::rotate(row + ring.left, row + ring.left + pixels_.ringShift, row + ring.right);
  }
  pixels_.ringShift = 0;
}

// The copies still to be replayed carry the loss along with them.
void BackingStore::ScreenLost(const IntRect& area) {
  PixelRegion lost;
  lost.Include(area & pixels_.Area());
  // The region grows as the loop runs, so a loss moved by one copy is found again by the copies
  // after it.
  for (const Damage::Copy* copy = damage_.CopiesBegin(); copy != damage_.CopiesEnd(); ++copy) {
    lost.IncludeMovedPart(copy->source, copy->dx, copy->dy);
  }
  for (const IntRect& part : lost) damage_.MarkDirty(part);
}

void BackingStore::Present() {
  if (surface_ == nullptr || damage_.IsEmpty()) return;
  surface_->Present(damage_, pixels_);
  damage_.Clear();
}

}  // namespace kestrin
