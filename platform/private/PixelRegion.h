#pragma once
// Integer pixel rectangles and regions for the kit's bookkeeping of what must be drawn and what
// must reach the screen. Rectangles here are half-open: [left, right) x [top, bottom).

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/Rect.h"
#include "platform/RoundHalfAway.h"
#include "platform/SupportDefs.h"

namespace kestrin {

struct IntRect {
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;
  int32 bottom = 0;

  constexpr int32 Width() const { return right - left; }
  constexpr int32 Height() const { return bottom - top; }
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  constexpr IntRect Offset(int32 dx, int32 dy) const {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }
  // The same pixels `factor` times larger each way: logical pixels to device pixels.
  constexpr IntRect Scaled(int32 factor) const {
    return {left * factor, top * factor, right * factor, bottom * factor};
  }
  constexpr IntRect operator&(const IntRect& r) const {
    return {std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
            std::min(bottom, r.bottom)};
  }
  // Bounding rectangle; an empty operand does not count.
  constexpr IntRect operator|(const IntRect& r) const {
    if (IsEmpty()) return r;
    if (r.IsEmpty()) return *this;
    return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
            std::max(bottom, r.bottom)};
  }
  constexpr bool Intersects(const IntRect& r) const { return !(*this & r).IsEmpty(); }
  // Overlapping or sharing an edge, so that the two merge into their union without growth.
  constexpr bool Touches(const IntRect& r) const {
    return left <= r.right && r.left <= right && top <= r.bottom && r.top <= bottom;
  }
  constexpr bool Contains(const IntRect& r) const {
    return r.IsEmpty() ||
           (r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom);
  }
  friend constexpr bool operator==(const IntRect&, const IntRect&) = default;
};

// The pixels an inclusive float rectangle covers, each edge rounded to the nearest pixel.
inline IntRect PixelsOf(const BRect& r) {
  if (!r.IsValid()) return {};
  const auto edge = [](float v) {
    return static_cast<int32>(
        std::clamp<int64>(RoundHalfAway(v), -(int64{1} << 28), int64{1} << 28));
  };
  return {edge(r.left), edge(r.top), edge(r.right) + 1, edge(r.bottom) + 1};
}

inline BRect RectOf(const IntRect& r) {
  if (r.IsEmpty()) return BRect();
  return BRect(float(r.left), float(r.top), float(r.right - 1), float(r.bottom - 1));
}

// Up to four pieces of `from` outside `hole`, written to out; returns how many.
inline int32 Subtract(const IntRect& from, const IntRect& hole, IntRect out[4]) {
  const IntRect cut = from & hole;
  if (cut.IsEmpty()) {
    if (from.IsEmpty()) return 0;
    out[0] = from;
    return 1;
  }
  int32 n = 0;
  if (from.top < cut.top) out[n++] = {from.left, from.top, from.right, cut.top};
  if (cut.bottom < from.bottom) out[n++] = {from.left, cut.bottom, from.right, from.bottom};
  if (from.left < cut.left) out[n++] = {from.left, cut.top, cut.left, cut.bottom};
  if (cut.right < from.right) out[n++] = {cut.right, cut.top, from.right, cut.bottom};
  return n;
}

// A set of pixels kept as a few disjoint rectangles. Rectangles that touch are merged into their
// bounding box, and past kCapacity everything becomes one box: the region may grow a little
// beyond what was added, never shrink below it. Fixed storage, so it never allocates.
class PixelRegion {
 public:
  static constexpr size_t kCapacity = 8;

  void Include(IntRect r) {
    if (r.IsEmpty()) return;
    // Absorb every rectangle the new one touches; the union may touch others, so repeat.
    for (bool merged = true; merged;) {
      merged = false;
      for (size_t i = 0; i < count_; ++i) {
        if (rects_[i].Touches(r)) {
          r = r | rects_[i];
          rects_[i] = rects_[--count_];
          merged = true;
          break;
        }
      }
    }
    if (count_ == kCapacity) {
      for (size_t i = 0; i < count_; ++i) r = r | rects_[i];
      count_ = 0;
    }
    rects_[count_++] = r;
  }
  void Include(const PixelRegion& other) {
    for (const IntRect& r : other) Include(r);
  }
  void Clear() { count_ = 0; }
  bool IsEmpty() const { return count_ == 0; }
  const IntRect* begin() const { return rects_.data(); }
  const IntRect* end() const { return rects_.data() + count_; }
  bool Intersects(const IntRect& r) const {
    return std::any_of(begin(), end(), [&r](const IntRect& own) { return own.Intersects(r); });
  }
  // The pixels of this region inside `source`, moved by (dx, dy), are added: what a copy from
  // source does to a region of stale pixels.
  void IncludeMovedPart(const IntRect& source, int32 dx, int32 dy) {
    std::array<IntRect, kCapacity> moved;
    size_t n = 0;
    for (const IntRect& r : *this) {
      const IntRect part = r & source;
      if (!part.IsEmpty()) moved[n++] = part.Offset(dx, dy);
    }
    for (size_t i = 0; i < n; ++i) Include(moved[i]);
  }

 private:
  std::array<IntRect, kCapacity> rects_{};
  size_t count_ = 0;
};

// What the screen lacks of a window's backing store since the last present: copies to replay
// on the screen first (in order), then pixels to send.
class Damage {
 public:
  struct Copy {
    IntRect source;  // within the window, already clipped
    int32 dx;
    int32 dy;
  };
  static constexpr size_t kMaxCopies = 8;

  void MarkDirty(const IntRect& r) { dirty_.Include(r); }
  // A copy the backing store just made. Stale pixels inside its source become stale at the
  // destination too; past kMaxCopies the destination is simply sent as pixels.
  void RecordCopy(const IntRect& source, int32 dx, int32 dy) {
    if (source.IsEmpty()) return;
    dirty_.IncludeMovedPart(source, dx, dy);
    if (copyCount_ == kMaxCopies) {
      dirty_.Include(source.Offset(dx, dy));
      return;
    }
    copies_[copyCount_++] = Copy{source, dx, dy};
  }
  void Clear() {
    dirty_.Clear();
    copyCount_ = 0;
  }
  bool IsEmpty() const { return dirty_.IsEmpty() && copyCount_ == 0; }
  const PixelRegion& Dirty() const { return dirty_; }
  const Copy* CopiesBegin() const { return copies_.data(); }
  const Copy* CopiesEnd() const { return copies_.data() + copyCount_; }

 private:
  PixelRegion dirty_;
  std::array<Copy, kMaxCopies> copies_{};
  size_t copyCount_ = 0;
};

}  // namespace kestrin
