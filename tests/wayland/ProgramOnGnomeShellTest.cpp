// The real program on GNOME Shell as a Wayland compositor (nested in Xvfb, started once for the
// suite; skipped where it cannot start): the shell places each window itself, libdecor draws the
// title bars, and the shell's top bar covers the top of the screen.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/Patience.h"
#include "tests/wayland/GnomeShellServer.h"
#include "tests/wayland/Program.h"

namespace kestrin::test {
namespace {

// A window's place as the shell has it: its frame (the window geometry libdecor sets, title bar
// included).
struct Place {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

std::ostream& operator<<(std::ostream& out, const Place& place) {
  return out << place.width << " x " << place.height << " at " << place.x << ", " << place.y;
}

bool Overlap(const Place& a, const Place& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Whether the condition holds, now or within the patience; asked every 50 ms.
bool Eventually(const std::function<bool()>& condition) {
  for (auto waited = std::chrono::milliseconds(0); waited < kPatience;
       waited += std::chrono::milliseconds(50)) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class OnGnomeShell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      shell_ = std::make_unique<GnomeShellServer>();
    } catch (const std::exception& failure) {
      whyNot_ = failure.what();
    }
  }
  static void TearDownTestSuite() { shell_.reset(); }
  void SetUp() override {
    if (shell_ == nullptr) GTEST_SKIP() << whyNot_ << " (are gnome-shell and dbus installed?)";
  }

  // The frame of the shown window of that title; nullopt while there is none.
  static std::optional<Place> FrameOf(const std::string& title) {
    const std::optional<std::string> answer = shell_->Eval(
        "global.get_window_actors().filter(a => a.meta_window.get_title() == '" + title +
        "' && a.visible && !a.meta_window.is_hidden()).map(a => { "
        "const r = a.meta_window.get_frame_rect(); return [r.x, r.y, r.width, r.height].join(' '); "
        "}).join('')");
    Place place;
    std::istringstream numbers(answer.value_or(""));
    if (!(numbers >> place.x >> place.y >> place.width >> place.height)) return std::nullopt;
    return place;
  }

  // The top of the screen below the shell's top bar.
  static int WorkAreaTop() {
    const std::optional<std::string> top = shell_->Eval(
        "String(global.workspace_manager.get_active_workspace()"
        ".get_work_area_for_monitor(global.display.get_primary_monitor()).y)");
    return top ? std::stoi(*top) : 0;
  }

  // The user closes the window (Alt+F4 and its close button ask the same).
  static void Close(const std::string& title) {
    shell_->Eval(
        "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() == '" +
        title + "').forEach(w => w.delete(global.get_current_time())); ''");
  }

  static bool Relaunch() {
    Program again("wayland");
    std::string errors;
    return again.Wait(errors) == 0 && errors.empty();
  }

  static std::unique_ptr<GnomeShellServer> shell_;
  static std::string whyNot_;
};

std::unique_ptr<GnomeShellServer> OnGnomeShell::shell_;
std::string OnGnomeShell::whyNot_;

// The shell shows a new window first at the top left of the screen and places it once the
// program has taken the configure that moves it. Each showing of the settings is a new window
// to the shell: every one must be placed as the first, whole below the top bar with its title
// bar and beside the graph, not left at the top left under the top bar.
TEST_F(OnGnomeShell, SettingsShownAgainArePlacedAsAtTheirFirstShowing) {
  constexpr const char* kSettings = "Kestrin Settings";
  Program program("wayland");
  // The shell shows the graph at the top left first and places it a moment later: the settings
  // are opened only once it stands still, or they would be placed beside where it was.
  ASSERT_TRUE(Eventually([] {
    const std::optional<Place> before = FrameOf("Kestrin");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return before.has_value() && before == FrameOf("Kestrin");
  })) << "the graph window never showed, or never stood still";
  ASSERT_TRUE(Relaunch());
  const int top = WorkAreaTop();
  std::optional<Place> seen;
  std::optional<Place> graph;
  ASSERT_TRUE(Eventually([&] {
    seen = FrameOf(kSettings);
    graph = FrameOf("Kestrin");
    return seen && graph && seen->y >= top && seen->height == 300 + 24 && !Overlap(*seen, *graph);
  })) << "the settings were not placed whole beside the graph: last at "
      << seen.value_or(Place{}) << ", the graph at " << graph.value_or(Place{})
      << ", the top bar's bottom at " << top;
  const Place first = *seen;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Close(kSettings);
    ASSERT_TRUE(Eventually([&] { return !FrameOf(kSettings); })) << "the settings did not go";
    ASSERT_TRUE(Relaunch());
    EXPECT_TRUE(Eventually([&] {
      seen = FrameOf(kSettings);
      return seen == first;
    })) << "shown again at "
        << seen.value_or(Place{}) << ", first at " << first;
  }
  program.Stop();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 0) << errors;
}

}  // namespace
}  // namespace kestrin::test
