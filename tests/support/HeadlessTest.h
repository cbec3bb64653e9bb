#pragma once
// The headless fixture: the kit's headless display and an application for one test, and the
// pixel words the display reads back.

#include <gtest/gtest.h>

#include <type_traits>

#include "platform/Application.h"
#include "platform/Window.h"
#include "platform/testing/HeadlessDisplay.h"
#include "tests/support/AbandonedWindowsFail.h"

namespace kestrin::test {

// A pixel as the headless display reads it back.
constexpr uint32 Word(uint8 red, uint8 green, uint8 blue) {
  return (uint32(red) << 16) | (uint32(green) << 8) | blue;
}

// The headless display (stepped and at scale 1 unless asked otherwise) and an application of the
// given type: BApplication, or the program's own.
template <typename Application>
class HeadlessTestOf : public ::testing::Test {
 protected:
  explicit HeadlessTestOf(HeadlessDisplay::Loop loop = HeadlessDisplay::Loop::Stepped,
                          int32 scale = 1)
      : display_(loop, scale) {}

  BWindow* MakeWindow(BRect frame, uint32 flags = 0) {
    return new BWindow(frame, "Test", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, flags);
  }

  // Shows the window and lets it draw everything once.
  void ShowAndDraw(BWindow* window) {
    window->Show();
    display_.Drain(window);
  }

  HeadlessDisplay display_;  // made before the application, which it must outlive
  Application application_ = MakeApplication();

 private:
  // The program's application object knows its own signature.
  static Application MakeApplication() {
    if constexpr (std::is_constructible_v<Application, const char*>) {
      return Application("application/x-vnd.kestrin-test");
    } else {
      return Application();
    }
  }
};

using HeadlessTest = HeadlessTestOf<BApplication>;

}  // namespace kestrin::test
