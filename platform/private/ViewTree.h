#pragma once
// A window's views, hung from a hidden root view, and what of them must be drawn again: where each
// may draw, which one the pointer is over, and Draw() of every view in tree order over what is
// invalid. Logical pixels throughout; the store it draws into is in device pixels.

#include "platform/View.h"
#include "platform/private/BackingStore.h"
#include "platform/private/PixelRegion.h"

class BWindow;

namespace kestrin {

class WindowThread;

// Only the kit makes the root of a window's views.
struct RootViewKey {
  explicit RootViewKey() = default;
};

class ViewTree {
 public:
  ViewTree(BWindow& window, WindowThread& host, IntRect content);

  BView& Root() { return root_; }
  const BView& Root() const { return root_; }

  // (0, 0) to the content's size; a new size has everything drawn again.
  const IntRect& Content() const { return content_; }
  void SetContent(const IntRect& content);

  IntRect VisibleArea(const BView* view) const;
  // Where a view may draw now: its visible area, and inside Draw() also the area being updated.
  IntRect DrawingClip(const BView* view) const;
  // The top-most view under the point; nullptr where none is.
  BView* ViewAt(int32 x, int32 y) const;
  bool HasPulseViews() const;
  // Pulse() of every B_PULSE_NEEDED view, in tree order.
  void Pulse();

  // Whether any of the area lies inside the content and is now to be drawn.
  bool Invalidate(const IntRect& windowArea);
  void InvalidateAll();
  // What was still to be drawn inside `source` is now to be drawn where it moved to.
  void IncludeMoved(const IntRect& source, int32 dx, int32 dy);
  // Draws what is invalid into the store, each view filled with its view colour first.
  void Redraw(BackingStore& store, int32 scale);

 private:
  void DrawTree(BackingStore& store, int32 scale, BView* view, const IntRect& area);
  void FillViewColor(BackingStore& store, int32 scale, const BView* view, const IntRect& area);
  void FillUncovered(BackingStore& store, int32 scale, const IntRect& area);

  BView root_;
  IntRect content_;
  PixelRegion invalid_;
  bool updating_ = false;
  IntRect updateClip_;
};

}  // namespace kestrin
