#pragma once
// The headless fixture, and views that record what the kit does to them.

#include <functional>
#include <vector>

#include "platform/View.h"
#include "tests/support/HeadlessTest.h"

namespace kestrin::test {

// A view whose Draw() and Pulse() run what the test gives them, and which remembers the update
// rectangles it was asked to draw.
class ScriptedView : public BView {
 public:
  ScriptedView(BRect frame, uint32 flags, rgb_color viewColor = B_TRANSPARENT_32_BIT)
      : BView(frame, "scripted", B_FOLLOW_NONE, flags) {
    SetViewColor(viewColor);
  }

  std::function<void(ScriptedView&, BRect)> onDraw;
  std::function<void(ScriptedView&)> onPulse;
  std::vector<BRect> updates;
  int pulses = 0;

  void Draw(BRect update) override {
    updates.push_back(update);
    if (onDraw) onDraw(*this, update);
  }
  void Pulse() override {
    ++pulses;
    if (onPulse) onPulse(*this);
  }
};

}  // namespace kestrin::test
