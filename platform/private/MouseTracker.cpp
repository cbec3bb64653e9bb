#include "platform/private/MouseTracker.h"

#include "platform/View.h"

namespace kestrin {

namespace {

bool IsInside(const BView* view, const BView* ancestor) {
  for (const BView* v = view; v != nullptr; v = v->Parent()) {
    if (v == ancestor) return true;
  }
  return false;
}

}  // namespace

void MouseTracker::Handle(const MouseEvent& event, BView* under) {
  const BPoint where(float(event.x), float(event.y));
  lastMouse_ = where;
  buttons_ = event.buttons;
  switch (event.kind) {
    case MouseEvent::Kind::Down: Press(under, where); return;
    case MouseEvent::Kind::Moved:
      if (captured_ != nullptr) {
        MoveCaptured(where);
      } else {
        Hover(under, where);
      }
      return;
    case MouseEvent::Kind::Up:
      if (event.buttons == 0) Release(where);
      return;
    case MouseEvent::Kind::Exited: Leave(where); return;
  }
}

void MouseTracker::Forget(const BView* view) {
  if (IsInside(captured_, view)) captured_ = nullptr;
  if (IsInside(hovered_, view)) hovered_ = nullptr;
}

void MouseTracker::Reset() {
  captured_ = nullptr;
  hovered_ = nullptr;
}

void MouseTracker::Press(BView* under, BPoint where) {
  if (captured_ != nullptr) return;  // another button of a press already under way
  if (under == nullptr) return;
  captured_ = under;
  capturedInside_ = true;
  hovered_ = under;
  under->MouseDown(under->ConvertFromWindow(where));
}

void MouseTracker::MoveCaptured(BPoint where) {
  const BPoint local = captured_->ConvertFromWindow(where);
  const bool inside = captured_->Bounds().Contains(local);
  const uint32 transit = inside ? (capturedInside_ ? B_INSIDE_VIEW : B_ENTERED_VIEW)
                                : (capturedInside_ ? B_EXITED_VIEW : B_OUTSIDE_VIEW);
  capturedInside_ = inside;
  captured_->MouseMoved(local, transit, nullptr);
}

void MouseTracker::Hover(BView* under, BPoint where) {
  if (under == hovered_) {
    if (under != nullptr)
      under->MouseMoved(under->ConvertFromWindow(where), B_INSIDE_VIEW, nullptr);
    return;
  }
  if (BView* left = hovered_) {
    hovered_ = nullptr;
    left->MouseMoved(left->ConvertFromWindow(where), B_EXITED_VIEW, nullptr);
  }
  hovered_ = under;
  if (under != nullptr) under->MouseMoved(under->ConvertFromWindow(where), B_ENTERED_VIEW, nullptr);
}

void MouseTracker::Release(BPoint where) {
  if (captured_ == nullptr) return;
  BView* target = captured_;
  captured_ = nullptr;
  target->MouseUp(target->ConvertFromWindow(where));
}

void MouseTracker::Leave(BPoint where) {
  if (captured_ != nullptr || hovered_ == nullptr) return;
  BView* left = hovered_;
  hovered_ = nullptr;
  left->MouseMoved(left->ConvertFromWindow(where), B_EXITED_VIEW, nullptr);
}

}  // namespace kestrin
