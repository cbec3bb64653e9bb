#include "platform/wayland/BufferBacklog.h"

#include <cstring>

#include "platform/private/CopyRows.h"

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
  FillFromStore(buffer, lacking_.Dirty(), store, opaque);
  lacking_.Clear();
  cyclesMissed_ = 0;
}

bool BufferBacklog::CanCatchUpFrom(const BufferBacklog& shown) const {
  return this != &shown && area_ == shown.area_ && cyclesMissed_ >= 2 && shown.cyclesMissed_ == 1 &&
         shown.lacking_.CopiesEnd() - shown.lacking_.CopiesBegin() <= 1;
}

void BufferBacklog::CatchUpFrom(const PixelStore& buffer, const BufferBacklog& shown,
                                const PixelStore& shownPixels, const PixelStore& store,
                                uint32 opaque) {
  const Damage& cycle = shown.lacking_;
  const bool moved = cycle.CopiesBegin() != cycle.CopiesEnd();
  const Damage::Copy copy = moved ? *cycle.CopiesBegin() : Damage::Copy{{}, 0, 0};
  const IntRect movedTo = moved ? Destination(copy, area_) : IntRect{};
  const auto take = [&](const IntRect& to, int32 dx, int32 dy) {
    if (to.IsEmpty()) return;
    CopyRows(shownPixels.Row(to.top - dy) + (to.left - dx), ptrdiff_t(shownPixels.stride) * 4,
             buffer.Row(to.top) + to.left, ptrdiff_t(buffer.stride) * 4, size_t(to.Width()) * 4,
             to.Height());
  };
  PixelRegion needed;
  AddAsPixels(lacking_, area_, needed);
  for (const IntRect& r : needed) {
    take(r & movedTo, copy.dx, copy.dy);
    IntRect unmoved[4];
    const int32 pieces = Subtract(r & area_, movedTo, unmoved);
    for (int32 i = 0; i < pieces; ++i) take(unmoved[i], 0, 0);
  }
  FillFromStore(buffer, cycle.Dirty(), store, opaque);
  lacking_.Clear();
  cyclesMissed_ = 0;
}

void BufferBacklog::FillFromStore(const PixelStore& buffer, const PixelRegion& areas,
                                  const PixelStore& store, uint32 opaque) const {
  for (const IntRect& r : areas) {
    store.ForEachPiece(r & area_ & store.Area(), [&](const IntRect& stored, int32 contentLeft) {
      for (int32 y = stored.top; y < stored.bottom; ++y) {
        const uint32* in = store.Row(y) + stored.left;
        uint32* out = buffer.Row(y) + contentLeft;
        for (int32 x = 0; x < stored.Width(); ++x) out[x] = in[x] | opaque;
      }
    });
  }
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
