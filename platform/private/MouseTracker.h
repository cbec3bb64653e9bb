#pragma once
// Which view the pointer talks to. A press captures the view under it: until the last button
// is released, every motion goes to that view, inside it or not, with the transit saying where
// the pointer is. Without a press, motion goes to the view under the pointer, which hears when
// the pointer enters and leaves it.

#include "platform/Rect.h"
#include "platform/private/DisplayBackend.h"

class BView;

namespace kestrin {

class MouseTracker {
 public:
  // Whether a press holds a view; then Handle() needs no view under the pointer for motion.
  bool IsCapturing() const { return captured_ != nullptr; }
  // `under`: the view under the pointer (content coordinates of the event); may be nullptr.
  void Handle(const MouseEvent& event, BView* under);
  // A view left the window: no event may reach it or its children any more.
  void Forget(const BView* view);
  void Reset();

  BPoint LastMouse() const { return lastMouse_; }
  uint32 Buttons() const { return buttons_; }

 private:
  void Press(BView* under, BPoint where);
  void MoveCaptured(BPoint where);
  void Hover(BView* under, BPoint where);
  void Release(BPoint where);
  void Leave(BPoint where);

  BView* captured_ = nullptr;
  BView* hovered_ = nullptr;
  bool capturedInside_ = false;
  BPoint lastMouse_;
  uint32 buttons_ = 0;
};

}  // namespace kestrin
