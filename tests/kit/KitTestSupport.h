#pragma once
// A headless application for one test, and views that record what the kit does to them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/Application.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "platform/testing/HeadlessDisplay.h"

namespace kestrin::test {

constexpr uint32 Word(uint8 red, uint8 green, uint8 blue) {
  return (uint32(red) << 16) | (uint32(green) << 8) | blue;
}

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

// The headless display in stepped mode, an application, and one shown window.
class HeadlessTest : public ::testing::Test {
 protected:
  explicit HeadlessTest(HeadlessDisplay::Loop loop = HeadlessDisplay::Loop::Stepped)
      : display_(loop) {}

  BWindow* MakeWindow(BRect frame, uint32 flags = 0) {
    return new BWindow(frame, "Test", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, flags);
  }

  // Shows the window and lets it draw everything once.
  void ShowAndDraw(BWindow* window) {
    window->Show();
    display_.Drain(window);
  }

  HeadlessDisplay display_;
  BApplication app_{"application/x-vnd.kestrin-kit-test"};
};

}  // namespace kestrin::test
