#pragma once

#include <array>
#include <functional>

#include "platform/StringView.h"
#include "platform/View.h"

class KestrinView;

// The strip left of the graph: its colour and the three memory labels, top to bottom, as
// MainWindowGeometry.h places them. The pointer over any of it, labels included, is reported
// to whoever watches: where it is and when it leaves (window coordinates), and every press.
// The graph's readout may lie partly over the strip, when the graph's own part on screen has
// no room for it: the strip draws that part, over its labels.
class LabelStrip : public BView {
 public:
  using PointerAt = std::function<void(BPoint inWindow)>;
  using PointerAway = std::function<void()>;
  using Pressed = std::function<void(BPoint inWindow, uint32 buttons)>;

  static constexpr const char* kName = "Label Strip";

  LabelStrip();

  // Views of the strip, which owns them.
  const std::array<BStringView*, 3>& Labels() const { return labels_; }
  void WatchPointer(PointerAt at, PointerAway away, Pressed pressed);
  // The graph right of the strip, whose readout may reach over it (see
  // KestrinView::LetReadoutOver); a view of the same window.
  void ShowReadoutOf(const KestrinView* graph) { graph_ = graph; }

  void DrawAfterChildren(BRect update) override;

  void MouseDown(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;

 private:
  std::array<BStringView*, 3> labels_{};
  PointerAt pointerAt_;
  PointerAway pointerAway_;
  Pressed pressed_;
  const KestrinView* graph_ = nullptr;
};
