#include "app/LabelStrip.h"

#include "app/MainWindowGeometry.h"
#include "platform/Screen.h"
#include "view/KestrinView.h"

namespace {

// A label that hands the pointer on to the strip it lies in, so the strip hears of the pointer
// wherever it is over it.
class StripLabel : public BStringView {
 public:
  explicit StripLabel(BRect frame)
      : BStringView(frame, "", "", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW) {}

  void MouseDown(BPoint where) override {
    if (BView* strip = Parent()) strip->MouseDown(ConvertToParent(where));
  }
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override {
    if (BView* strip = Parent()) strip->MouseMoved(ConvertToParent(where), transit, dragMessage);
  }
};

}  // namespace

LabelStrip::LabelStrip() : BView(main_window::kStripFrame, kName, B_FOLLOW_NONE, B_DRAW_ON_CHILDREN) {
  SetViewColor(255, 203, 0, 255);
  for (size_t i = 0; i < labels_.size(); ++i) {
    labels_[i] = new StripLabel(main_window::kLabelFrames[i]);
    labels_[i]->SetAlignment(B_ALIGN_RIGHT);
    AddChild(labels_[i], nullptr);
  }
}

void LabelStrip::WatchPointer(PointerAt at, PointerAway away, Pressed pressed) {
  pointerAt_ = std::move(at);
  pointerAway_ = std::move(away);
  pressed_ = std::move(pressed);
}

void LabelStrip::MouseDown(BPoint where) {
  if (!pressed_) return;
  uint32 buttons = 0;
  GetMouse(nullptr, &buttons);
  pressed_(ConvertToWindow(where), buttons);
}

// Moving between the strip and a label, the one left reports the exit before the one entered
// reports the entry, so the last word is always where the pointer is.
void LabelStrip::MouseMoved(BPoint where, uint32 transit, const BMessage*) {
  if (transit == B_EXITED_VIEW || transit == B_OUTSIDE_VIEW) {
    if (pointerAway_) pointerAway_();
  } else if (pointerAt_) {
    pointerAt_(ConvertToWindow(where));
  }
}

// The part of the graph's readout over the strip, drawn as the graph draws the rest of it.
void LabelStrip::DrawAfterChildren(BRect) {
  if (graph_ == nullptr || !graph_->Readout().IsShown()) return;
  const KestrinReadout& readout = graph_->Readout();
  const BPoint graphOrigin = ConvertFromWindow(graph_->ConvertToWindow(BPoint(0, 0)));
  const BRect box = readout.Box().OffsetByCopy(graphOrigin);
  if (box.left > Bounds().right) return;
  FillRect(box, readout.Fill());
  SetHighColor(readout.Ink());
  StrokeRect(box);
  const kestrin::CoverageMask& text = readout.Text();
  const int32 scale = BScreen().Scale();
  const int32 left = readout.TextLeft() + int32(graphOrigin.x) * scale;
  FillDeviceCoverage(left, readout.TextTop() + int32(graphOrigin.y) * scale, text.coverage.data(),
                     text.Width(), text.Height(), text.Width(), readout.Ink());
  if (!readout.HasDetail()) return;
  const kestrin::CoverageMask& detail = readout.Detail();
  FillDeviceCoverage(left, readout.DetailTop() + int32(graphOrigin.y) * scale,
                     detail.coverage.data(), detail.Width(), detail.Height(), detail.Width(),
                     readout.Ink());
}
