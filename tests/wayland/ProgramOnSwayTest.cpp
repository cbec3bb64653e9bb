// The real program on a wlroots compositor (sway, headless, started by each test), at output
// scales 1 and 2: title bars drawn by the compositor rather than by libdecor, and a click on a
// colour picker cell through the compositor's own cursor, and a relaunch with the token a launcher
// got from the compositor bringing the settings to the front (weston offers no activation), and
// the settings put away by a close request until then, a right-click raising them as well (also
// with the title bars libdecor's), a first start with the launcher's token coming to the front, a
// token around a window's first frame (kit windows, with sway stopped meanwhile), the least and
// most size told in logical pixels at scale 2, the fixed-size window made fullscreen keeping its
// content on the strip's colour, and KESTRIN_SCALE on outputs of another scale. (The compositor
// going away is the same for every compositor: the weston tests have it.)

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/MainWindowGeometry.h"
#include "platform/Application.h"
#include "platform/SupportDefs.h"
#include "platform/Window.h"
#include "platform/private/DisplayBackend.h"
#include "platform/testing/WindowStepper.h"
#include "platform/wayland/WaylandObject.h"
#include "tests/support/AbandonedWindowsFail.h"
#include "tests/support/Patience.h"
#include "tests/wayland/GlobalHidingProxy.h"
#include "tests/wayland/PointerBursts.h"
#include "tests/wayland/Program.h"
#include "tests/wayland/ProtocolTranscript.h"
#include "tests/wayland/SwayServer.h"

namespace kestrin::test {
namespace {

// Where sway places the two windows: apart, so that neither hides the other.
constexpr const char* kPlacement =
    "for_window [title=\"^Kestrin$\"] move position 0 0\n"
    "for_window [title=\"^Kestrin Settings$\"] move position 0 200\n";

// The main window: the label strip at the left of the graph.
using main_window::kContentWidth;
using main_window::kStripWidth;
constexpr int kContentHeight = main_window::kHeight;
constexpr int kNewestColumn = kContentWidth - 1;
constexpr uint32 kStripColour = 0xffcb00;
constexpr uint32 kWhite = 0xffffff;  // the graph's top row: the background's top colour
constexpr uint32 kRed = 0xff0000;

// In the settings window: the first picker's top left corner, and in it the cell of pure red
// (its first column of cells is the red hue: tints, then the pure hue in row 3, then shades).
constexpr int kFirstPickerTop = 20;
constexpr int kCellSide = 4;
constexpr int kPureRedRow = 3;

// A picture in the layout's logical pixels over one taken in device pixels: each logical pixel
// is read at its top left device pixel.
class Logical {
 public:
  Logical(const Screenshot& shot, int scale) : shot_(shot), scale_(scale) {}
  uint32 At(int x, int y) const {
    if (x < 0 || y < 0 || (x + 1) * scale_ > shot_.width || (y + 1) * scale_ > shot_.height) {
      return kSwayBackground;
    }
    return shot_.At(x * scale_, y * scale_);
  }
  const Screenshot& Shot() const { return shot_; }

 private:
  const Screenshot& shot_;
  int scale_;
};

// A screenshot for which the condition holds, taken before the patience ran out.
std::optional<Screenshot> ShotWhen(const SwayServer& sway, int scale,
                                   const std::function<bool(const Logical&)>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    Screenshot shot = sway.Screenshot();
    if (condition(Logical(shot, scale))) return shot;
  }
  return std::nullopt;
}

// A window where sway put it, and a screenshot that shows it there.
struct Seen {
  SwayWindow window;
  Screenshot shot;
};

// Once sway has placed and framed the window, which takes it a few turns after the window first
// appears in its tree: then the screenshot shows what `shows` looks for where the tree says.
std::optional<Seen> SeenWhen(const SwayServer& sway, int scale, pid_t pid, const std::string& title,
                             const std::function<bool(const SwayWindow&, const Logical&)>& shows) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const SwayWindow& window : sway.Windows()) {
      if (window.pid != pid || window.title != title) continue;
      Screenshot shot = sway.Screenshot();
      if (shows(window, Logical(shot, scale))) return Seen{window, std::move(shot)};
    }
  }
  return std::nullopt;
}

// The top row of the graph window's content: where libdecor draws the title bar ("csd"), the
// window as sway knows it has the title bar above the content.
int ContentTop(const SwayWindow& main) {
  if (main.border != "csd") return main.content.y;
  return main.content.y + main.content.height - kContentHeight;
}

// The graph runs: the strip at the content's left, the newest column's top row white.
bool GraphRuns(const SwayWindow& main, const Logical& picture) {
  return picture.At(main.content.x, ContentTop(main)) == kStripColour &&
         picture.At(main.content.x + kNewestColumn, ContentTop(main)) == kWhite;
}

// The graph's top row, newest column last: '.' unwritten (black), 'W' a sample, '?' anything else.
std::string TopRow(const SwayWindow& main, const Logical& picture) {
  std::string row;
  for (int x = main.content.x + kStripWidth; x <= main.content.x + kNewestColumn; ++x) {
    const uint32 pixel = picture.At(x, ContentTop(main));
    row += pixel == 0 ? '.' : pixel == kWhite ? 'W' : '?';
  }
  return row;
}

// The samples scrolled in from the right edge with nothing but unwritten columns left of them:
// how many; 0 where the top row shows anything else.
int SamplesScrolledIn(const SwayWindow& main, const Logical& picture) {
  const std::string row = TopRow(main, picture);
  const size_t unwritten = row.find_last_not_of('W') + 1;
  return row.find_first_not_of('.') < unwritten ? 0 : int(row.size() - unwritten);
}

// How many samples a graph that shows is watched for: three must have scrolled in at the right
// edge by the time thirty columns are written, however slowly the machine runs. (Left to run, a
// graph that scrolls wrongly passes once its samples fill its whole width.)
constexpr int kFewSamples = 3;
constexpr int kColumnsToJudgeBy = 30;

int ColumnsWritten(const SwayWindow& main, const Logical& picture) {
  const std::string row = TopRow(main, picture);
  return int(row.size()) - int(std::count(row.begin(), row.end(), '.'));
}

// The graph window once sway has placed it and the graph runs. Showing must merely happen, within
// the patience; from then on the samples scroll in at the right edge, so a few pulses of looking
// show several: a graph that scrolls wrongly fails then, rather than once its samples fill its
// whole width.
std::optional<Seen> SeenRunning(const SwayServer& sway, int scale, pid_t pid) {
  std::optional<Seen> seen = SeenWhen(sway, scale, pid, "Kestrin", GraphRuns);
  if (!seen) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (SamplesScrolledIn(seen->window, Logical(seen->shot, scale)) < kFewSamples) {
    if (ColumnsWritten(seen->window, Logical(seen->shot, scale)) >= kColumnsToJudgeBy ||
        std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "a few pulses after the graph showed, its top row ('.' unwritten, 'W' a "
                    << "sample) is " << TopRow(seen->window, Logical(seen->shot, scale));
      return std::nullopt;
    }
    seen->shot = sway.Screenshot();
  }
  return seen;
}

std::string MemoryMapOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProgramOnSway : public ::testing::TestWithParam<int> {
 protected:
  int Scale() const { return GetParam(); }
};

TEST_P(ProgramOnSway, TheCompositorDrawsTheTitleBarJustAboveTheProgramsOwnContent) {
  SwayServer sway({.scale = Scale(), .config = kPlacement});
  Program program("wayland");
  const std::optional<Seen> seen = SeenRunning(sway, Scale(), program.Pid());
  ASSERT_TRUE(seen.has_value()) << "the graph never showed";
  const SwayWindow& main = seen->window;
  // The desktop entry's name (data/vnd.quonfel.kestrin.desktop), so that docks and task
  // switchers find the window's icon.
  EXPECT_EQ(main.appId, "vnd.quonfel.kestrin");
  // Asked for and granted: sway says "csd" where the client draws its own title bar.
  EXPECT_EQ(main.border, "normal");
  EXPECT_GT(main.titleBar.height, 0);
  EXPECT_EQ(main.content.width, kContentWidth);
  EXPECT_EQ(main.content.height, kContentHeight);
  const Logical picture(seen->shot, Scale());
  const int left = main.content.x;
  const int top = main.content.y;
  for (int x = left; x < left + kContentWidth; ++x) {
    ASSERT_EQ(picture.At(x, top - 1), kSwayFrame) << "above the content at x " << x;
  }
  // The content starts at the surface's first pixel: the strip's left column and top row.
  for (int y = top; y < top + kContentHeight; ++y) {
    ASSERT_EQ(picture.At(left, y), kStripColour) << "the strip's left column at y " << y;
  }
  for (int x = left; x < left + kStripWidth; ++x) {
    ASSERT_EQ(picture.At(x, top), kStripColour) << "the strip's top row at x " << x;
  }
  // Where the compositor draws title bars, libdecor's plugin has nothing to do.
  EXPECT_EQ(MemoryMapOf(program.Pid()).find("/libdecor/plugins"), std::string::npos);
  program.Stop();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 0) << errors;
  EXPECT_EQ(errors, "");
}

TEST_P(ProgramOnSway, AClickOnAPickerCellColoursTheGraphFromTheNextColumnOn) {
  SwayServer sway({.scale = Scale(), .config = kPlacement});
  Program first("wayland");
  const std::optional<Seen> graph = SeenRunning(sway, Scale(), first.Pid());
  ASSERT_TRUE(graph.has_value()) << "the graph never showed";
  const SwayWindow& main = graph->window;

  Program second("wayland");
  std::string errors;
  ASSERT_EQ(second.Wait(errors), 0) << errors;
  const auto cellOf = [](const SwayWindow& settings) {
    return std::pair{
        settings.content.x + kCellSide / 2,
        settings.content.y + kFirstPickerTop + kPureRedRow * kCellSide + kCellSide / 2};
  };
  const std::optional<Seen> settings =
      SeenWhen(sway, Scale(), first.Pid(), "Kestrin Settings",
               [&](const SwayWindow& window, const Logical& picture) {
                 const auto [x, y] = cellOf(window);
                 return picture.At(x, y) == kRed;
               });
  ASSERT_TRUE(settings.has_value()) << "the pickers never showed";

  const auto [cellX, cellY] = cellOf(settings->window);
  ASSERT_TRUE(
      sway.Command("seat - cursor set " + std::to_string(cellX) + " " + std::to_string(cellY)));
  ASSERT_TRUE(sway.Command("seat - cursor press button1"));
  ASSERT_TRUE(sway.Command("seat - cursor release button1"));

  const int newest = main.content.x + kNewestColumn;
  const int top = main.content.y;
  const std::optional<Screenshot> shot = ShotWhen(
      sway, Scale(), [&](const Logical& picture) { return picture.At(newest, top) == kRed; });
  ASSERT_TRUE(shot.has_value()) << "the graph never took the picked colour";
  // The columns shaded before the click keep the colour they had.
  const Logical picture(*shot, Scale());
  int x = newest;
  while (x > main.content.x + kStripWidth && picture.At(x, top) == kRed) --x;
  EXPECT_EQ(picture.At(x, top), kWhite) << "left of the " << newest - x << " red columns";
}

// The readout's box (dark on light ground, light on dark): a run of its colour in a column of the
// graph, which no graph colour makes.
bool ShowsReadout(const SwayWindow& main, const Logical& picture) {
  for (int x = main.content.x + kStripWidth; x < main.content.x + kContentWidth; ++x) {
    int run = 0;
    for (int y = main.content.y; y < main.content.y + kContentHeight && run < 6; ++y) {
      const uint32 p = picture.At(x, y);
      run = (p == 0x181818 || p == 0xFAFAFA) ? run + 1 : 0;
    }
    if (run >= 6) return true;
  }
  return false;
}

TEST_P(ProgramOnSway, TheReadoutFollowsThePointerAndARightClickOpensTheSettings) {
  SwayServer sway({.scale = Scale(), .config = kPlacement});
  Program program("wayland");
  const std::optional<Seen> graph = SeenRunning(sway, Scale(), program.Pid());
  ASSERT_TRUE(graph.has_value()) << "the graph never showed";
  const SwayWindow& main = graph->window;
  const auto cursorAt = [&](int x, int y) {
    return sway.Command("seat - cursor set " + std::to_string(x) + " " + std::to_string(y));
  };
  // Over the newest columns (in logical pixels: the compositor's own), then away from the window.
  ASSERT_TRUE(cursorAt(main.content.x + kNewestColumn - 3, main.content.y + 64));
  EXPECT_TRUE(
      ShotWhen(sway, Scale(), [&](const Logical& picture) { return ShowsReadout(main, picture); })
          .has_value())
      << "no readout under the pointer";
  ASSERT_TRUE(cursorAt(main.content.x + kContentWidth + 100, main.content.y + 400));
  EXPECT_TRUE(
      ShotWhen(sway, Scale(), [&](const Logical& picture) { return !ShowsReadout(main, picture); })
          .has_value())
      << "the readout stayed after the pointer left";

  ASSERT_TRUE(cursorAt(main.content.x + 300, main.content.y + 64));
  ASSERT_TRUE(sway.Command("seat - cursor press button3"));
  ASSERT_TRUE(sway.Command("seat - cursor release button3"));
  EXPECT_TRUE(SeenWhen(sway, Scale(), program.Pid(), "Kestrin Settings",
                       [](const SwayWindow&, const Logical&) { return true; })
                  .has_value())
      << "a right-click opened no settings";
  program.Stop();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 0) << errors;
}

// Made fullscreen by the compositor, the fixed-size window keeps its content at its own size in
// the top left corner, and the rest of the output shows the strip's colour, not black.
TEST_P(ProgramOnSway, FullscreenKeepsTheContentOnTheStripsColour) {
  SwayServer sway({.scale = Scale(), .config = kPlacement});
  Program program("wayland");
  const std::optional<Seen> before = SeenRunning(sway, Scale(), program.Pid());
  ASSERT_TRUE(before.has_value()) << "the graph never showed";
  ASSERT_TRUE(sway.Command("[title=\"^Kestrin$\"] fullscreen enable"));
  const SwayRect& was = before->window.content;
  const auto fullscreen = [&](const SwayWindow& window, const Logical& picture) {
    const SwayRect& now = window.content;
    if (now.x != 0 || now.y != 0 || !GraphRuns(window, picture)) return false;
    // Away from the content: beside it, below it, and far off (not the parked cursor's corner).
    for (const auto& [x, y] : {std::pair{kContentWidth + 1, 0}, std::pair{0, kContentHeight + 1},
                               std::pair{799, 0}, std::pair{400, 599}}) {
      if (picture.At(x, y) != kStripColour) return false;
    }
    return true;
  };
  const std::optional<Seen> after = SeenWhen(sway, Scale(), program.Pid(), "Kestrin", fullscreen);
  ASSERT_TRUE(after.has_value()) << "no content on the strip's colour at the top left";
  // The strip with its labels, device pixel for device pixel as it was.
  const Screenshot& a = before->shot;
  const Screenshot& b = after->shot;
  for (int y = 0; y < kContentHeight * Scale(); ++y) {
    for (int x = 0; x < kStripWidth * Scale(); ++x) {
      ASSERT_EQ(b.At(x, y), a.At(was.x * Scale() + x, was.y * Scale() + y))
          << "at " << x << "," << y;
    }
  }
  ASSERT_TRUE(sway.Command("[title=\"^Kestrin$\"] fullscreen disable"));
  program.Stop();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 0) << errors;
}

// Whether sway still manages a window of the program's: once it has dropped the program's
// connection, none.
bool ManagesAWindowOf(const SwayServer& sway, pid_t pid) {
  const std::vector<SwayWindow> windows = sway.Windows();
  return std::any_of(windows.begin(), windows.end(),
                     [pid](const SwayWindow& window) { return window.pid == pid; });
}

// A fast pointer crossing the graph window's top and bottom edges, into it at one edge and out at
// the other every burst. sway drops a client whose socket fills with events it has not read; the
// window is still sway's once sway has handled every move, and a relaunch opens the settings. The
// bursts begin with the pointer just seen over the graph (its readout shows; the pointer nudged at
// each look): a pointer that comes after a quiet second is read at the window's next pulse, which
// a burst of this pace may not survive.
TEST_P(ProgramOnSway, BurstsOfPointerMovesAcrossTheWindowsEdgesLeaveTheGraphRunning) {
  SwayServer sway({.scale = Scale(), .config = kPlacement});
  Program program("wayland");
  const std::optional<Seen> graph = SeenRunning(sway, Scale(), program.Pid());
  ASSERT_TRUE(graph.has_value()) << "the graph never showed";
  const SwayWindow& main = graph->window;
  int nudge = 0;
  ASSERT_TRUE(ShotWhen(sway, Scale(),
                       [&](const Logical& picture) {
                         sway.MovePointerTo(main.content.x + kNewestColumn - 3 - ++nudge % 2,
                                            main.content.y + 64);
                         sway.SyncPointer();
                         return ShowsReadout(main, picture);
                       })
                  .has_value())
      << "no readout under the pointer";
  // One round trip a move: sway handles each in a turn of its own and writes its events to the
  // program at once, each a write of its own, as it does for a real mouse.
  const SwayRect& content = main.content;
  PlayPointerBursts(
      {content.x, content.y, content.width, content.height},
      {SwayOptions{}.width, SwayOptions{}.height},
      [&](int x, int y) {
        sway.MovePointerTo(x, y);
        sway.SyncPointer();
      },
      [] {});
  ASSERT_TRUE(ManagesAWindowOf(sway, program.Pid())) << "sway dropped the program";
  Program second("wayland");
  std::string errors;
  EXPECT_EQ(second.Wait(errors), 0) << errors;
  EXPECT_TRUE(SeenWhen(sway, Scale(), program.Pid(), "Kestrin Settings",
                       [](const SwayWindow&, const Logical&) { return true; })
                  .has_value())
      << "the relaunch opened no settings";
  program.Stop();
  errors.clear();
  EXPECT_EQ(program.Wait(errors), 0) << errors;
}

INSTANTIATE_TEST_SUITE_P(Scales, ProgramOnSway, ::testing::Values(1, 2));

// Buffers of that size the program made, read from its protocol transcript.
int BuffersMade(const std::string& transcript, int width, int height) {
  const std::regex made(
      "-> wl_shm_pool[@#][0-9]+\\.create_buffer\\(new id wl_buffer[@#][0-9]+, "
      "-?[0-9]+, " +
      std::to_string(width) + ", " + std::to_string(height) + ",");
  int count = 0;
  std::istringstream lines(transcript);
  for (std::string line; std::getline(lines, line);) count += std::regex_search(line, made) ? 1 : 0;
  return count;
}

// sway configures a window whenever its focus changes: a fullscreen graph keeps the background it
// made for the output (one buffer of the output's size, filled once) as long as the size and the
// colour stay.
TEST(ProgramOnSwayFullscreen, MakesItsBackgroundOnceThroughFocusChanges) {
  SwayServer sway({.config = kPlacement});
  setenv("WAYLAND_DEBUG", "1", 1);  // the program's requests on its stderr, for this start only
  Program program("wayland");
  unsetenv("WAYLAND_DEBUG");
  ASSERT_TRUE(SeenRunning(sway, 1, program.Pid()).has_value()) << "the graph never showed";
  ASSERT_TRUE(sway.Command("[title=\"^Kestrin$\"] fullscreen enable"));
  const auto fullscreen = [](const SwayWindow& window, const Logical& picture) {
    return window.content.x == 0 && window.content.y == 0 && picture.At(799, 0) == kStripColour;
  };
  const std::optional<Seen> shown = SeenWhen(sway, 1, program.Pid(), "Kestrin", fullscreen);
  ASSERT_TRUE(shown.has_value());
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(sway.Command("workspace 2"));
    ASSERT_TRUE(sway.Command("workspace 1"));
  }
  // The window reads what the compositor sent before it draws its next pulses: three more
  // columns drawn after the last focus change, and every configure it was sent is handled.
  const int written = ColumnsWritten(shown->window, Logical(shown->shot, 1));
  const auto drawnOn = [&](const SwayWindow& window, const Logical& picture) {
    return fullscreen(window, picture) && ColumnsWritten(window, picture) >= written + 3;
  };
  ASSERT_TRUE(SeenWhen(sway, 1, program.Pid(), "Kestrin", drawnOn).has_value());
  program.Stop();
  std::string transcript;
  ASSERT_EQ(program.Wait(transcript), 0);
  ASSERT_NE(transcript.find("xdg_toplevel"), std::string::npos) << "no transcript";
  EXPECT_EQ(BuffersMade(transcript, 800, 600), 1);
}

// Where the compositor draws the title bar, the window tells its least and most size itself, in
// the compositor's logical pixels at scale 2 as at 1. sway keeps a window at its buffer's size
// whatever they say; compositors that honour them would double a window told device pixels.
TEST(ProgramOnSwayAtScale2, TheLeastAndMostSizeAreTheWindowsLogicalSize) {
  SwayServer sway({.scale = 2, .config = kPlacement});
  setenv("WAYLAND_DEBUG", "1", 1);  // the program's requests on its stderr, for this start only
  Program program("wayland");
  unsetenv("WAYLAND_DEBUG");
  ASSERT_TRUE(SeenWhen(sway, 2, program.Pid(), "Kestrin", GraphRuns).has_value())
      << "the graph never showed";
  program.Stop();
  std::string transcript;
  EXPECT_EQ(program.Wait(transcript), 0);
  const std::vector<int> size = {kContentWidth, kContentHeight};
  EXPECT_EQ(LatestRequest(transcript, "xdg_toplevel", "set_min_size"), size);
  EXPECT_EQ(LatestRequest(transcript, "xdg_toplevel", "set_max_size"), size);
}

// The program's content as sway shows it, in the output's device pixels, at the program's scale.
struct DeviceContent {
  int x = 0;
  int y = 0;
  int scale = 1;  // device pixels per logical pixel of the program

  uint32 At(const Screenshot& shot, int logicalX, int logicalY) const {
    return shot.At(x + logicalX * scale, y + logicalY * scale);
  }
};

DeviceContent ContentOf(const SwayWindow& window, int outputScale, int programScale) {
  return {window.content.x * outputScale, window.content.y * outputScale, programScale};
}

// The graph runs, drawn at the program's scale: the strip at the content's top left device pixel,
// and the newest column's top row white to the content's last device column.
bool GraphRunsAt(const DeviceContent& content, const Screenshot& shot) {
  const int right = content.x + kContentWidth * content.scale - 1;
  return right < shot.width && content.At(shot, 0, 0) == kStripColour &&
         shot.At(right, content.y) == kWhite;
}

// The readout's box in the graph (see ShowsReadout), in device pixels.
bool ShowsReadoutAt(const DeviceContent& content, const Screenshot& shot) {
  for (int x = kStripWidth * content.scale; x < kContentWidth * content.scale; ++x) {
    int run = 0;
    for (int y = 0; y < kContentHeight * content.scale && run < 6; ++y) {
      const uint32 p = shot.At(content.x + x, content.y + y);
      run = (p == 0x181818 || p == 0xFAFAFA) ? run + 1 : 0;
    }
    if (run >= 6) return true;
  }
  return false;
}

// The label strip's device pixels, row after row.
std::vector<uint32> StripPixels(const DeviceContent& content, const Screenshot& shot) {
  return shot.Part(content.x, content.y, kStripWidth * content.scale,
                   kContentHeight * content.scale);
}

// The strip as the program draws it at `scale` on an output of that scale: each logical pixel
// scale x scale device pixels, shown 1:1.
std::vector<uint32> StripDrawnAtOutputScale(int scale) {
  SwayServer sway({.scale = scale, .config = kPlacement});
  Program program("wayland");
  std::optional<Seen> seen = SeenWhen(sway, scale, program.Pid(), "Kestrin", GraphRuns);
  if (!seen) return {};
  return StripPixels(ContentOf(seen->window, scale, scale), seen->shot);
}

// KESTRIN_SCALE makes the program that many device pixels a logical pixel of its own, on any
// output, as on X11: at 2 on a scale-1 output the windows are twice as large on screen, drawn 1:1
// (not a 2x buffer shrunk into a 638 x 128 window); at 1 or 3 on a scale-2 output half and one and
// a half times the compositor's size. The strip's pixels are those the program draws on an output
// of its own scale, the pointer is where the compositor shows it, and the settings are 300 x 300
// at that scale too.
TEST(ProgramOnSwayWithKestrinScale, TheWindowsAreThatManyDevicePixelsPerLogicalPixel) {
  struct Case {
    int outputScale;
    int programScale;
  };
  // At 1 on a scale-3 output the window is no whole number of the compositor's pixels: it is
  // shown at the size it would have, rounded, and can no longer be drawn 1:1.
  for (const Case c : {Case{1, 2}, Case{2, 1}, Case{2, 3}, Case{3, 1}}) {
    SCOPED_TRACE("output scale " + std::to_string(c.outputScale) +
                 ", KESTRIN_SCALE=" + std::to_string(c.programScale));
    const auto logical = [&](int size) {
      return (size * c.programScale + c.outputScale / 2) / c.outputScale;
    };
    const bool drawn1to1 = (kContentWidth * c.programScale) % c.outputScale == 0;
    std::vector<uint32> strip;
    {
      // Wide enough for the graph window and its border; sway would otherwise make a floating
      // window at least 50 tall.
      SwayServer sway({.scale = c.outputScale,
                       .width = logical(kContentWidth) + 20,
                       .config = std::string(kPlacement) + "floating_minimum_size 10 x 10\n"});
      const std::unique_ptr<Program> program = ProgramAtScale(std::to_string(c.programScale));
      const auto stripShows = [](const SwayWindow& window, const Logical& picture) {
        return picture.At(window.content.x, window.content.y) == kStripColour;
      };
      std::optional<Seen> seen =
          SeenWhen(sway, c.outputScale, program->Pid(), "Kestrin", stripShows);
      ASSERT_TRUE(seen.has_value()) << "the graph never showed";
      EXPECT_EQ(seen->window.content.width, logical(kContentWidth));
      EXPECT_EQ(seen->window.content.height, logical(kContentHeight));
      if (seen->window.content.width != logical(kContentWidth)) continue;
      if (drawn1to1) {
        const auto runs = [&](const SwayWindow& window, const Logical& picture) {
          return GraphRunsAt(ContentOf(window, c.outputScale, c.programScale), picture.Shot());
        };
        seen = SeenWhen(sway, c.outputScale, program->Pid(), "Kestrin", runs);
        ASSERT_TRUE(seen.has_value()) << "the graph never ran at its scale";
        const DeviceContent content = ContentOf(seen->window, c.outputScale, c.programScale);
        const Screenshot& shot = seen->shot;
        // Just right of and below the content, sway's border.
        EXPECT_EQ(shot.At(content.x + kContentWidth * c.programScale, content.y), kSwayFrame);
        EXPECT_EQ(shot.At(content.x, content.y + kContentHeight * c.programScale), kSwayFrame);
        strip = StripPixels(content, shot);
        // The pointer near the window's right edge, in the compositor's pixels, is over the
        // graph's newest columns in the program's.
        const SwayRect& place = seen->window.content;
        ASSERT_TRUE(sway.Command("seat - cursor set " + std::to_string(place.x + place.width - 4) +
                                 " " + std::to_string(place.y + place.height / 2)));
        EXPECT_TRUE(ShotWhen(sway, c.outputScale,
                             [&](const Logical& picture) {
                               return ShowsReadoutAt(content, picture.Shot());
                             })
                        .has_value())
            << "no readout under the pointer";
      }

      Program relaunch("wayland");
      std::string errors;
      ASSERT_EQ(relaunch.Wait(errors), 0) << errors;
      const std::optional<Seen> settings =
          SeenWhen(sway, c.outputScale, program->Pid(), "Kestrin Settings",
                   [](const SwayWindow&, const Logical&) { return true; });
      ASSERT_TRUE(settings.has_value()) << "the settings never showed";
      EXPECT_EQ(settings->window.content.width, logical(300));
      EXPECT_EQ(settings->window.content.height, logical(300));
      program->Stop();
      EXPECT_EQ(program->Wait(errors), 0) << errors;
      EXPECT_EQ(errors.find("kestrin:"), std::string::npos) << errors;
    }
    if (!drawn1to1) continue;
    const std::vector<uint32> expected = StripDrawnAtOutputScale(c.programScale);
    ASSERT_FALSE(expected.empty()) << "the graph never showed at output scale " << c.programScale;
    EXPECT_TRUE(strip == expected) << "the strip is not drawn 1:1 at the program's scale";
  }
}

// What a launcher does before it starts a program: asks the compositor for an activation token,
// here for no surface of its own (which sway accepts). Empty when the compositor gives none.
std::string ActivationTokenFromCompositor() {
  struct Client {
    WaylandObject<wl_display> display{wl_display_connect(nullptr)};
    WaylandObject<wl_registry> registry;
    WaylandObject<xdg_activation_v1> activation;
    WaylandObject<xdg_activation_token_v1> request;
    std::string token;
    bool done = false;
  } client;
  if (client.display == nullptr) return {};
  static const wl_registry_listener registryListener = {
      [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto& self = *static_cast<Client*>(data);
        if (std::string(interface) != xdg_activation_v1_interface.name) return;
        self.activation.reset(static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1)));
      },
      [](void*, wl_registry*, uint32_t) {}};
  client.registry.reset(wl_display_get_registry(client.display.get()));
  wl_registry_add_listener(client.registry.get(), &registryListener, &client);
  if (wl_display_roundtrip(client.display.get()) < 0 || client.activation == nullptr) return {};
  static const xdg_activation_token_v1_listener tokenListener = {
      [](void* data, xdg_activation_token_v1*, const char* token) {
        auto& self = *static_cast<Client*>(data);
        self.token = token;
        self.done = true;
      }};
  client.request.reset(xdg_activation_v1_get_activation_token(client.activation.get()));
  xdg_activation_token_v1_add_listener(client.request.get(), &tokenListener, &client);
  xdg_activation_token_v1_set_app_id(client.request.get(), "vnd.quonfel.kestrin");
  xdg_activation_token_v1_commit(client.request.get());
  while (!client.done && wl_display_dispatch(client.display.get()) >= 0) {}
  return client.token;
}

// Until the condition holds; false once the patience is spent.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// sway brings a window to the front for a valid token (told to focus it rather than mark it
// urgent), and says which window has the focus, so the test needs no guess about its policy: the
// settings lose the focus to the graph window, and only the relaunch can give it back. The token
// comes in $XDG_ACTIVATION_TOKEN, or in $DESKTOP_STARTUP_ID alone, as some desktops' launchers
// hand it out. Closing the settings (swaymsg kill) puts them away until the next relaunch; closing
// the graph window ends the program with 0.
TEST(ProgramOnSwayActivation, RelaunchesWithTheLaunchersTokenBringTheSettingsToTheFront) {
  SwayServer sway({.config = "focus_on_window_activation focus"});
  const std::string graph = "[title=\"^Kestrin$\"]";
  const std::string settings = "[title=\"^Kestrin Settings$\"]";
  const std::string focusedSettings = "[title=\"^Kestrin Settings$\" con_id=__focused__]";
  Program first("wayland");
  ASSERT_TRUE(Eventually([&] { return sway.Command(graph + " nop"); })) << "the graph never showed";
  std::string errors;
  {
    Program second("wayland");
    ASSERT_EQ(second.Wait(errors), 0) << errors;
  }
  ASSERT_TRUE(Eventually([&] { return sway.Command(settings + " nop"); }))
      << "the settings never showed";

  for (const bool asStartupId : {false, true}) {
    SCOPED_TRACE(asStartupId ? "DESKTOP_STARTUP_ID" : "XDG_ACTIVATION_TOKEN");
    ASSERT_TRUE(sway.Command(graph + " focus"));
    ASSERT_FALSE(sway.Command(focusedSettings + " nop"));
    const std::string token = ActivationTokenFromCompositor();
    ASSERT_FALSE(token.empty()) << "sway handed out no token";
    {
      Program relaunch("wayland", nullptr, asStartupId ? nullptr : token.c_str(),
                       asStartupId ? token.c_str() : nullptr);
      ASSERT_EQ(relaunch.Wait(errors), 0) << errors;
    }
    EXPECT_TRUE(Eventually([&] { return sway.Command(focusedSettings + " nop"); }))
        << "the settings did not come to the front";
  }

  ASSERT_TRUE(sway.Command(settings + " kill"));
  EXPECT_TRUE(Eventually([&] { return !sway.Command(settings + " nop"); }))
      << "the settings stayed after a close request";
  EXPECT_TRUE(sway.Command(graph + " nop")) << "the program ended with its settings";
  {
    Program relaunch("wayland");
    ASSERT_EQ(relaunch.Wait(errors), 0) << errors;
  }
  EXPECT_TRUE(Eventually([&] { return sway.Command(settings + " nop"); }))
      << "the put-away settings did not come back";

  ASSERT_TRUE(sway.Command(graph + " kill"));
  EXPECT_EQ(first.Wait(errors), 0) << errors;
  EXPECT_EQ(errors.find("kestrin:"), std::string::npos)
      << "no protocol error, no line at all: " << errors;
}

// A first start with the launcher's token comes to the front as its window first shows, although
// another window has the focus and sway would not give it to the new window by itself (no_focus).
TEST(ProgramOnSwayActivation, AFirstStartWithTheLaunchersTokenComesToTheFront) {
  SwayServer sway({.config = "focus_on_window_activation focus\n"
                             "no_focus [title=\"^Kestrin$\"]\n"});
  setenv("KESTRIN_BACKEND", "wayland", 1);
  std::optional<BApplication> other(std::in_place, "application/x-vnd.kestrin-wayland-test");
  auto* focused = new BWindow(BRect(0, 0, 99, 59), "Focused", B_TITLED_WINDOW_LOOK,
                              B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE);
  focused->Show();
  WindowStepper(*focused).SyncWithDisplay();
  const auto hasFocus = [&](const std::string& title) {
    return Eventually(
        [&] { return sway.Command("[title=\"^" + title + "$\" con_id=__focused__] nop"); });
  };
  ASSERT_TRUE(hasFocus("Focused")) << "the other window never had the focus";
  const std::string token = ActivationTokenFromCompositor();
  ASSERT_FALSE(token.empty()) << "sway handed out no token";
  Program program("wayland", nullptr, token.c_str());
  EXPECT_TRUE(hasFocus("Kestrin")) << "the graph window did not come to the front";
  program.Stop();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 0) << errors;
  other.reset();
  unsetenv("KESTRIN_BACKEND");
}

// Two windows of the kit on a sway that gives a newly shown "Raised" the focus only for a token
// (no_focus): "Focused" has it, and "Raised" has been shown and put away once, so that showing it
// again needs no answer of sway's. The test stops sway while the window is shown again, so that
// its first frame cannot come before the test has done what it does meanwhile.
class ActivationAroundTheFirstFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESTRIN_BACKEND", "wayland", 1);
    app_.emplace("application/x-vnd.kestrin-wayland-test");
    auto* focused = new BWindow(BRect(0, 0, 99, 59), "Focused", B_TITLED_WINDOW_LOOK,
                                B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE);
    focused->Show();
    WindowStepper(*focused).SyncWithDisplay();
    raised_ = new BWindow(BRect(0, 100, 99, 159), "Raised", B_TITLED_WINDOW_LOOK,
                          B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE);
    raised_->Show();
    WindowStepper(*raised_).SyncWithDisplay();
    ASSERT_TRUE(Eventually([&] { return sway_.Command("[title=\"^Raised$\"] nop"); }));
    raised_->Hide();
    WindowStepper(*raised_).SyncWithDisplay();
    ASSERT_TRUE(HasFocus("Focused")) << "the other window never had the focus";
    token_ = ActivationTokenFromCompositor();
    ASSERT_FALSE(token_.empty()) << "sway handed out no token";
  }
  void TearDown() override {
    Resume();
    app_.reset();
    unsetenv("KESTRIN_BACKEND");
  }

  bool HasFocus(const std::string& title) const {
    return sway_.Command("[title=\"^" + title + "$\" con_id=__focused__] nop");
  }
  void Stop() { stopped_ = kill(sway_.Pid(), SIGSTOP) == 0; }
  void Resume() {
    if (std::exchange(stopped_, false)) kill(sway_.Pid(), SIGCONT);
  }
  // What the window's thread was asked so far is done (nothing of it waits for sway).
  void Done() { WindowStepper(*raised_).Cycles(1, false); }
  // Shown, its first frame committed, and all it asked of sway meanwhile handled.
  void ShownOnceSwayResumes() {
    Resume();
    WindowStepper(*raised_).SyncWithDisplay();
    ASSERT_TRUE(Eventually([&] {
      const std::vector<SwayWindow> windows = sway_.Windows();
      return std::any_of(windows.begin(), windows.end(), [](const SwayWindow& window) {
        return window.title == "Raised" && window.content.width > 0;
      });
    })) << "the window never showed again";
    WindowStepper(*raised_).SyncWithDisplay();
  }

  SwayServer sway_{{.config = "focus_on_window_activation focus\n"
                              "no_focus [title=\"^Raised$\"]\n"}};
  std::optional<BApplication> app_;
  BWindow* raised_ = nullptr;
  std::string token_;
  bool stopped_ = false;
};

// A raise with a token for a window shown but not drawn yet: sway passes over a request for a
// window without content, so the token waits for the window's first frame.
TEST_F(ActivationAroundTheFirstFrame, ARaiseBeforeTheFirstFrameBringsTheWindowToTheFrontWithIt) {
  Stop();
  raised_->Show();
  Done();
  app_->Display().OfferActivationToken(token_);
  raised_->Activate();
  Done();
  ShownOnceSwayResumes();
  EXPECT_TRUE(Eventually([&] { return HasFocus("Raised"); }))
      << "the window did not come to the front";
}

// The token a showing kept for its first frame goes with the window put away before that frame
// came: the window shown again later, without a token, stays behind.
TEST_F(ActivationAroundTheFirstFrame, ATokenKeptForAFrameThatNeverCameIsNotSpentLater) {
  Stop();
  app_->Display().OfferActivationToken(token_);
  raised_->Show();
  Done();
  raised_->Hide();
  Done();
  Resume();
  WindowStepper(*raised_).SyncWithDisplay();
  raised_->Show();
  ShownOnceSwayResumes();
  EXPECT_TRUE(HasFocus("Focused")) << "the window shown later came to the front";
}

// A right-click in the graph window, the program's own way to its settings, brings them to the
// front when they are open, as a relaunch does: the compositor grants it for the click. Also
// where libdecor draws the title bars (here sway's offer to draw them hidden from the program):
// the window sway knows is then libdecor's surface below the content, which the token must name.
class RightClickOnSway : public ::testing::TestWithParam<bool> {};

TEST_P(RightClickOnSway, BringsTheOpenSettingsToTheFront) {
  SwayServer sway({.config = std::string(kPlacement) + "focus_on_window_activation focus\n"});
  std::optional<GlobalHidingProxy> withoutServerSideTitleBars;
  if (GetParam()) {
    withoutServerSideTitleBars.emplace(std::vector<std::string>{"zxdg_decoration_manager_v1"});
  }
  const std::string graph = "[title=\"^Kestrin$\"]";
  const std::string focusedSettings = "[title=\"^Kestrin Settings$\" con_id=__focused__]";
  Program program("wayland");
  // sway takes a window's pid from the connection: through the proxy, that of this process.
  const pid_t seenAs = GetParam() ? getpid() : program.Pid();
  const std::optional<Seen> shown = SeenRunning(sway, 1, seenAs);
  ASSERT_TRUE(shown.has_value()) << "the graph never showed";
  const SwayWindow& main = shown->window;
  const auto rightClick = [&] {
    return sway.Command("seat - cursor set " + std::to_string(main.content.x + 300) + " " +
                        std::to_string(ContentTop(main) + 64)) &&
           sway.Command("seat - cursor press button3") &&
           sway.Command("seat - cursor release button3");
  };
  ASSERT_TRUE(rightClick());
  ASSERT_TRUE(Eventually([&] { return sway.Command(focusedSettings + " nop"); }))
      << "a right-click opened no settings, or sway left them unfocused";

  ASSERT_TRUE(sway.Command(graph + " focus"));
  ASSERT_FALSE(sway.Command(focusedSettings + " nop"));
  ASSERT_TRUE(rightClick());
  EXPECT_TRUE(Eventually([&] { return sway.Command(focusedSettings + " nop"); }))
      << "the right-click did not bring the open settings to the front";
  program.Stop();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 0) << errors;
}

INSTANTIATE_TEST_SUITE_P(TitleBars, RightClickOnSway, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "DrawnByLibdecor" : "DrawnBySway");
});

// A launcher's token too long to be one (sway refuses a message of more than 4 KB and ends the
// connection) is dropped at start-up, as a relaunch drops it: the start runs without it. So is a
// startup id standing in for the token, which may be longer (up to 4 KB) where it is X11's.
TEST(ProgramOnSwayActivation, AFirstStartWithATokenTooLongToSendRuns) {
  SwayServer sway;
  const std::string graph = "[title=\"^Kestrin$\"]";
  for (const auto& [length, asStartupId] :
       {std::pair{size_t(4080), false}, {size_t(100000), false}, {size_t(4080), true}}) {
    SCOPED_TRACE(std::to_string(length) + " characters" + (asStartupId ? ", a startup id" : ""));
    const std::string token(length, 't');
    Program program("wayland", nullptr, asStartupId ? nullptr : token.c_str(),
                    asStartupId ? token.c_str() : nullptr);
    EXPECT_TRUE(Eventually([&] { return sway.Command(graph + " nop"); }))
        << "the graph never showed";
    program.Stop();
    std::string errors;
    EXPECT_EQ(program.Wait(errors), 0) << errors;
    EXPECT_EQ(errors.find("kestrin:"), std::string::npos) << errors;
    EXPECT_TRUE(Eventually([&] { return !sway.Command(graph + " nop"); }));
  }
}

}  // namespace
}  // namespace kestrin::test
