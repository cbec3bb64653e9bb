#include "platform/wayland/BufferBacklog.h"

#include <cstring>

namespace kestrin {

namespace {

// Where a copy's pixels land, within the buffer.
IntRect Destination(const Damage::Copy& copy, const IntRect& area) {
  return copy.source.Offset(copy.dx, copy.dy) & area;
}

// Every pixel the damage changed, whether a copy wrote it or it was drawn.
void AddAsPixels(const Damage& damage, const IntRect& area, PixelRegion& pixels) {
  for (const Damage::Copy* copy = damage.CopiesBegin(); copy != damage.CopiesEnd(); ++copy) {
    pixels.Include(Destination(*copy, area));
  }
  pixels.Include(damage.Dirty());
}

}  // namespace

// The first cycle missed keeps its copies, to be replayed within the buffer. From the second on,
// everything the buffer lacks becomes pixels to take from the store: a pixel no copy wrote and
// none drew is the same as when the buffer last caught up, and every other one is taken afresh.
void BufferBacklog::Lacks(const Damage& damage) {
  ++cyclesMissed_;
  if (lacking_.IsEmpty()) {
    for (const Damage::Copy* copy = damage.CopiesBegin(); copy != damage.CopiesEnd(); ++copy) {
      lacking_.RecordCopy(copy->source, copy->dx, copy->dy);
    }
    for (const IntRect& r : damage.Dirty()) lacking_.MarkDirty(r);
    return;
  }
  PixelRegion pixels;
  AddAsPixels(lacking_, area_, pixels);
  AddAsPixels(damage, area_, pixels);
  lacking_.Clear();
  for (const IntRect& r : pixels) lacking_.MarkDirty(r);
}

void BufferBacklog::LacksAll() {
  lacking_.Clear();
  lacking_.MarkDirty(area_);
  ++cyclesMissed_;
}

void BufferBacklog::CatchUp(const PixelStore& buffer, const PixelStore& store, uint32 opaque) {
  for (const Damage::Copy* copy = lacking_.CopiesBegin(); copy != lacking_.CopiesEnd(); ++copy) {
    ReplayCopy(buffer, *copy);
  }
  for (const IntRect& r : lacking_.Dirty()) {
    store.ForEachPiece(r & area_ & store.Area(), [&](const IntRect& stored, int32 contentLeft) {
      for (int32 y = stored.top; y < stored.bottom; ++y) {
        const uint32* in = store.Row(y) + stored.left;
        uint32* out = buffer.Row(y) + contentLeft;
        for (int32 x = 0; x < stored.Width(); ++x) out[x] = in[x] | opaque;
      }
    });
  }
  lacking_.Clear();
  cyclesMissed_ = 0;
}

// Rows in the order that reads each before it is overwritten; memmove within a row.
void BufferBacklog::ReplayCopy(const PixelStore& buffer, const Damage::Copy& copy) const {
  const IntRect to = Destination(copy, area_);
  if (to.IsEmpty()) return;
  const IntRect from = to.Offset(-copy.dx, -copy.dy);
  const size_t rowBytes = size_t(to.Width()) * 4;
  const auto copyRow = [&](int32 y) {
    std::memmove(buffer.Row(y) + to.left, buffer.Row(y - copy.dy) + from.left, rowBytes);
  };
  if (copy.dy > 0) {
    for (int32 y = to.bottom - 1; y >= to.top; --y) copyRow(y);
  } else {
    for (int32 y = to.top; y < to.bottom; ++y) copyRow(y);
  }
}

}  // namespace kestrin
