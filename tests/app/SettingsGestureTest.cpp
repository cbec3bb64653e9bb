// Which presses ask for the colour settings, by their buttons, places and times: the real
// clicks are in the program's tests on X.

#include "app/SettingsGesture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/InterfaceDefs.h"

namespace {

using namespace std::chrono_literals;

struct Press {
  BPoint where;
  uint32 buttons;
  std::chrono::milliseconds at;
  bool opens;
};

struct Case {
  const char* name;
  std::vector<Press> presses;
};

constexpr uint32 kLeft = B_PRIMARY_MOUSE_BUTTON;
constexpr uint32 kRight = B_SECONDARY_MOUSE_BUTTON;
constexpr uint32 kMiddle = B_TERTIARY_MOUSE_BUTTON;

TEST(SettingsGestureTest, ARightClickOrADoubleClickNearByAndSoon) {
  const BPoint p(100, 50);
  const Case cases[] = {
      {"a single left click", {{p, kLeft, 0ms, false}}},
      {"a single middle click", {{p, kMiddle, 0ms, false}}},
      {"a right click", {{p, kRight, 0ms, true}}},
      {"a right click with the left button held", {{p, kRight | kLeft, 0ms, true}}},
      {"a double-click", {{p, kLeft, 0ms, false}, {p, kLeft, 200ms, true}}},
      {"at the limits", {{p, kLeft, 0ms, false}, {BPoint(104, 46), kLeft, 500ms, true}}},
      {"too late", {{p, kLeft, 0ms, false}, {p, kLeft, 501ms, false}}},
      {"too far right", {{p, kLeft, 0ms, false}, {BPoint(105, 50), kLeft, 100ms, false}}},
      {"too far down", {{p, kLeft, 0ms, false}, {BPoint(100, 55), kLeft, 100ms, false}}},
      {"a double middle click", {{p, kMiddle, 0ms, false}, {p, kMiddle, 100ms, false}}},
      // Another button between the two left presses: no double-click.
      {"a right click between",
       {{p, kLeft, 0ms, false}, {p, kRight, 100ms, true}, {p, kLeft, 200ms, false}}},
      {"a middle click between",
       {{p, kLeft, 0ms, false}, {p, kMiddle, 100ms, false}, {p, kLeft, 200ms, false}}},
      // A left press while the middle button is held is no left click, first or second.
      {"the first with the middle held",
       {{p, kLeft | kMiddle, 0ms, false}, {p, kLeft, 100ms, false}}},
      {"the second with the middle held",
       {{p, kLeft, 0ms, false}, {p, kLeft | kMiddle, 100ms, false}, {p, kLeft, 200ms, false}}},
      // A double-click is used up: the third click of a quick run starts afresh.
      {"three quick clicks",
       {{p, kLeft, 0ms, false},
        {p, kLeft, 10ms, true},
        {p, kLeft, 20ms, false},
        {p, kLeft, 30ms, true}}},
  };
  // Far from the clock's start, as every real press is.
  const SettingsGesture::Clock::time_point t0 = SettingsGesture::Clock::time_point{} + 1h;
  for (const Case& c : cases) {
    SettingsGesture gesture;
    for (size_t i = 0; i < c.presses.size(); ++i) {
      const Press& press = c.presses[i];
      EXPECT_EQ(gesture.Press(press.where, press.buttons, t0 + press.at), press.opens)
          << c.name << ", press " << i + 1;
    }
  }
}

}  // namespace
