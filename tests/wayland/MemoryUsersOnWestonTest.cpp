// The readout's who-used-memory line of the real program as a Wayland client of weston (in a
// window of Xvfb, whose pointer the test moves): a process that fills memory is named with its
// amount at the newest moment, and no longer once it ended.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <algorithm>

#include "app/MainWindowGeometry.h"
#include "tests/support/MemoryHog.h"
#include "tests/support/ProcSubset.h"
#include "tests/support/Patience.h"
#include "tests/support/ReadoutText.h"
#include "tests/wayland/PointerBursts.h"
#include "tests/wayland/Program.h"
#include "tests/wayland/WestonPointer.h"
#include "tests/wayland/WestonServer.h"

namespace kestrin::test {
namespace {

constexpr uint32 kStripColour = 0xffcb00;

// Where weston shows the graph's content: its top left corner is the first pixel of the strip's
// colour.
std::optional<Area> ContentIn(const Screenshot& shot) {
  const auto strip = std::find(shot.pixels.begin(), shot.pixels.end(), kStripColour);
  if (strip == shot.pixels.end()) return std::nullopt;
  const int at = int(strip - shot.pixels.begin());
  return Area{at % shot.width, at / shot.width, main_window::kContentWidth, main_window::kHeight};
}

// Screenshots, the pointer nudged over the strip before each, until the readout shows two lines
// with `text` or without it, as `want` says.
bool ReadoutShows(const WestonServer& weston, WestonPointer& pointer, const Area& content,
                  const std::string& text, bool want) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (int nudge = 0; std::chrono::steady_clock::now() < deadline; ++nudge) {
    pointer.MoveTo(content.x + 10 + nudge % 2, content.y + 64);
    const Screenshot shot = weston.Screenshot();
    const std::optional<ReadoutBox> box =
        FindReadoutBox(shot.pixels, shot.width, content.x + main_window::kStripWidth, content.y,
                       content.x + content.width, content.y + content.height);
    if (box && box->Height() > 18 && ReadoutShowsText(shot.pixels, shot.width, *box, text) == want)
      return true;
  }
  return false;
}

TEST(MemoryUsersOnWeston, AProcessThatFillsMemoryIsNamedWhileItHoldsIt) {
  if (!LabelsInGigabytes()) GTEST_SKIP() << "the labels count megabytes on a machine this small";
  XvfbServer x;
  WestonServer weston({.xDisplay = x.DisplayName()});
  WestonPointer pointer(x.DisplayName());
  // Of the machine's processes the program sees the test's own and, from its start, the hog's.
  ProcSubset proc;
  proc.Add(::getpid());
  setenv("KESTRIN_PROC_ROOT", proc.Path().c_str(), 1);
  Program program("wayland");
  unsetenv("KESTRIN_PROC_ROOT");
  std::optional<Area> content;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!content && std::chrono::steady_clock::now() < deadline)
    content = ContentIn(weston.Screenshot());
  ASSERT_TRUE(content.has_value()) << "the graph never showed";
  constexpr const char* kHog = "hog-on-weston";
  ChildProcess hog = StartMemoryHog(kHog);
  proc.Add(hog.Pid());
  while (hog.Stdout() != "ready\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(hog.Stdout(), "ready\n");
  EXPECT_TRUE(ReadoutShows(weston, pointer, *content, MemoryHogText(kHog), true))
      << "the readout never named the hog";
  hog.Signal(SIGKILL);
  hog.WaitForExit();
  EXPECT_TRUE(ReadoutShows(weston, pointer, *content, kHog, false));
  program.Stop();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 0) << errors;
}

}  // namespace
}  // namespace kestrin::test
