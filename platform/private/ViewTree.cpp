#include "platform/private/ViewTree.h"

#include "platform/InterfaceDefs.h"

namespace kestrin {

ViewTree::ViewTree(BWindow& window, WindowThread& host, IntRect content)
    : root_(RootViewKey{}, window, host), content_(content) {}

void ViewTree::SetContent(const IntRect& content) {
  if (content == content_) return;
  content_ = content;
  InvalidateAll();
}

bool ViewTree::Invalidate(const IntRect& windowArea) {
  const IntRect area = windowArea & content_;
  if (area.IsEmpty()) return false;
  invalid_.Include(area);
  return true;
}

void ViewTree::InvalidateAll() {
  invalid_.Clear();
  invalid_.Include(content_);
}

void ViewTree::IncludeMoved(const IntRect& source, int32 dx, int32 dy) {
  invalid_.IncludeMovedPart(source, dx, dy);
}

IntRect ViewTree::VisibleArea(const BView* view) const {
  IntRect area = content_;
  for (const BView* v = view; v != nullptr; v = v->Parent()) {
    area = area & PixelsOf(v->ConvertToWindow(v->Bounds()));
  }
  return area;
}

IntRect ViewTree::DrawingClip(const BView* view) const {
  IntRect clip = VisibleArea(view);
  if (updating_) clip = clip & updateClip_;
  return clip;
}

BView* ViewTree::ViewAt(int32 x, int32 y) const {
  const IntRect point{x, y, x + 1, y + 1};
  // Later children lie on top of earlier ones, so they are searched first.
  const BView* level = &root_;
  BView* found = nullptr;
  for (bool descended = true; descended;) {
    descended = false;
    for (int32 i = level->CountChildren() - 1; i >= 0; --i) {
      BView* child = level->ChildAt(i);
      if (VisibleArea(child).Contains(point)) {
        found = child;
        level = child;
        descended = true;
        break;
      }
    }
  }
  return found;
}

bool ViewTree::HasPulseViews() const {
  // Depth-first over the tree without allocation.
  const auto anyNeedsPulse = [](const BView& parent, const auto& self) -> bool {
    for (int32 i = 0; i < parent.CountChildren(); ++i) {
      const BView& view = *parent.ChildAt(i);
      if ((view.Flags() & B_PULSE_NEEDED) != 0 || self(view, self)) return true;
    }
    return false;
  };
  return anyNeedsPulse(root_, anyNeedsPulse);
}

void ViewTree::Pulse() {
  const auto pulseAll = [](BView& parent, const auto& self) -> void {
    // By index: a Pulse() may add views.
    for (int32 i = 0; i < parent.CountChildren(); ++i) {
      BView* view = parent.ChildAt(i);
      if ((view->Flags() & B_PULSE_NEEDED) != 0) view->Pulse();
      if (parent.ChildAt(i) == view) self(*view, self);
    }
  };
  pulseAll(root_, pulseAll);
}

void ViewTree::Redraw(BackingStore& store, int32 scale) {
  if (invalid_.IsEmpty()) return;
  const PixelRegion region = invalid_;
  invalid_.Clear();
  updating_ = true;
  for (const IntRect& area : region) {
    FillUncovered(store, scale, area);
    for (int32 i = 0; i < root_.CountChildren(); ++i) {
      DrawTree(store, scale, root_.ChildAt(i), area);
    }
  }
  updating_ = false;
}

void ViewTree::DrawTree(BackingStore& store, int32 scale, BView* view, const IntRect& area) {
  const IntRect visible = VisibleArea(view) & area;
  if (visible.IsEmpty()) return;
  FillViewColor(store, scale, view, visible);
  if ((view->Flags() & B_WILL_DRAW) != 0) {
    updateClip_ = visible;
    view->Draw(view->ConvertFromWindow(RectOf(visible)));
  }
  for (int32 i = 0; i < view->CountChildren(); ++i) DrawTree(store, scale, view->ChildAt(i), area);
  if ((view->Flags() & B_DRAW_ON_CHILDREN) != 0) {
    // The children's drawing narrowed the clip to each of them in turn.
    updateClip_ = visible;
    view->DrawAfterChildren(view->ConvertFromWindow(RectOf(visible)));
  }
}

void ViewTree::FillViewColor(BackingStore& store, int32 scale, const BView* view,
                             const IntRect& area) {
  if (view->ViewColor() == B_TRANSPARENT_32_BIT) return;
  store.Fill(area.Scaled(scale), PixelWord(view->ViewColor()));
}

// Parts of a window that no view covers show the default view colour, never what the store
// happened to hold. An area inside one top-level view (a graph's new column) needs nothing.
void ViewTree::FillUncovered(BackingStore& store, int32 scale, const IntRect& area) {
  for (int32 i = 0; i < root_.CountChildren(); ++i) {
    if (VisibleArea(root_.ChildAt(i)).Contains(area)) return;
  }
  store.Fill(area.Scaled(scale), PixelWord(BView::kDefaultViewColor));
}

}  // namespace kestrin
