// The real program on Wayland and its choice of backend: a KESTRIN_BACKEND that names no
// backend, Wayland chosen where a compositor answers, start-up without a display, libdecor's
// frame at scale 2 and around a window KESTRIN_SCALE makes larger, and the compositor going away
// under the running program. The choice's table alone is tested in
// tests/kit/DisplayChoiceTest.cpp.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/MainWindowGeometry.h"
#include "tests/support/Patience.h"
#include "tests/wayland/PointerBursts.h"
#include "tests/wayland/Program.h"
#include "tests/wayland/ProtocolTranscript.h"
#include "tests/wayland/WestonPointer.h"
#include "tests/wayland/WestonServer.h"

namespace kestrin::test {
namespace {

TEST(ProgramOnWayland, ABackendNamedWronglyEndsStartUpWithOneLineAndStatus2) {
  Program program("wayland2");
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 2);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find(": KESTRIN_BACKEND is \"wayland2\"; it must be x11 or wayland\n"),
            std::string::npos)
      << errors;
}

// The main window's content (the label strip and the graph): the least a screenshot shows of it.
constexpr size_t kGraphWindowPixels = size_t(main_window::kContentWidth) * main_window::kHeight;

// Screenshots until at least `least` pixels show; how many did then, or nullopt when the patience
// ran out.
std::optional<size_t> WaitUntilShown(const WestonServer& weston, size_t least);

TEST(ProgramOnWayland, ChoosesWaylandByItselfWhereACompositorAnswers) {
  WestonServer weston;  // and no X server: DISPLAY is unset
  Program program("");
  ASSERT_TRUE(WaitUntilShown(weston, kGraphWindowPixels)) << "the window never showed";
  program.Stop();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 0) << errors;
}

// Without a compositor to reach: chosen by the program, the line names both displays it tried;
// forced, only the compositor.
TEST(ProgramOnWayland, WithoutADisplayStartUpSaysWhyInOneLine) {
  struct Case {
    const char* backend;
    bool namesX11;
  };
  for (const Case c : {Case{"", true}, Case{"wayland", false}}) {
    SCOPED_TRACE(std::string("KESTRIN_BACKEND=") + c.backend);
    TemporaryRuntimeDir runtime;
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "kestrin-test-nobody", 1);
    Program program(c.backend);
    std::string errors;
    EXPECT_EQ(program.Wait(errors), 1);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("kestrin-test-nobody"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("DISPLAY is not set") != std::string::npos, c.namesX11) << errors;
  }
}

// Neither the background nor the black of an output the shell has not painted yet.
bool SomethingShows(const Screenshot& shot) {
  return std::any_of(shot.pixels.begin(), shot.pixels.end(),
                     [](uint32 pixel) { return pixel != kWestonBackground && pixel != 0; });
}

// Pixels that are not the background, once the shell painted it (before that: none).
size_t PixelsShown(const Screenshot& shot) {
  const size_t background =
      size_t(std::count(shot.pixels.begin(), shot.pixels.end(), kWestonBackground));
  return background == 0 ? 0 : shot.pixels.size() - background;
}

std::optional<size_t> WaitUntilShown(const WestonServer& weston, size_t least) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const size_t shown = PixelsShown(weston.Screenshot()); shown >= least) return shown;
  }
  return std::nullopt;
}

// The settings are 300 x 300, beside the graph window.
TEST(ProgramOnWayland, ASecondStartOpensTheSettingsOfTheFirst) {
  WestonServer weston;
  Program first("wayland");
  const std::optional<size_t> graphOnly = WaitUntilShown(weston, kGraphWindowPixels);
  ASSERT_TRUE(graphOnly) << "the graph never showed";
  Program second("wayland");
  std::string errors;
  EXPECT_EQ(second.Wait(errors), 0) << errors;
  ASSERT_TRUE(WaitUntilShown(weston, *graphOnly + 300 * 300 / 2)) << "the settings never showed";
}

// The label strip's colour, at the content's left.
constexpr uint32 kStripColour = 0xffcb00;

// Where weston shows the graph's content (scale 1): its top left corner is the first pixel of the
// strip's colour, row after row, once the shell has painted the background.
std::optional<Area> GraphContentIn(const Screenshot& shot) {
  if (PixelsShown(shot) == 0) return std::nullopt;
  const auto strip = std::find(shot.pixels.begin(), shot.pixels.end(), kStripColour);
  if (strip == shot.pixels.end()) return std::nullopt;
  const int at = int(strip - shot.pixels.begin());
  return Area{at % shot.width, at / shot.width, main_window::kContentWidth, main_window::kHeight};
}

// Screenshots until the graph's content shows, or the deadline passes.
std::optional<Area> GraphContentBefore(const WestonServer& weston,
                                       std::chrono::steady_clock::time_point deadline) {
  std::optional<Area> content;
  while (!content && std::chrono::steady_clock::now() < deadline) {
    content = GraphContentIn(weston.Screenshot());
  }
  return content;
}

// The readout's box under the pointer (dark on light ground, light on dark): a run of its colour
// in a column of the graph, which no graph colour makes.
bool ShowsReadout(const Screenshot& shot, const Area& content) {
  for (int x = content.x + main_window::kStripWidth; x < content.x + content.width; ++x) {
    int run = 0;
    for (int y = content.y; y < content.y + content.height && run < 6; ++y) {
      const uint32 pixel = shot.At(x, y);
      run = (pixel == 0x181818 || pixel == 0xFAFAFA) ? run + 1 : 0;
    }
    if (run >= 6) return true;
  }
  return false;
}

// Screenshots until `least` pixels show, or until the program ends: how many showed then, or
// nullopt where it ended first (or the patience ran out).
std::optional<size_t> WaitUntilShownWhileRunning(const WestonServer& weston, size_t least,
                                                 Program& program) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (program.Running() && std::chrono::steady_clock::now() < deadline) {
    if (const size_t shown = PixelsShown(weston.Screenshot()); shown >= least) return shown;
  }
  return std::nullopt;
}

// A fast pointer crossing the graph window's top and bottom edges (its title bar, its shadow), into
// it at one edge and out at the other every burst. weston drops a client whose socket fills with
// events it has not read; the graph still runs afterwards and a relaunch opens its settings. The
// bursts begin with the pointer just seen over the graph (its readout shows; the pointer nudged at
// each look): a pointer that comes after a quiet second is read at the window's next pulse, which
// a burst of this pace may not survive.
TEST(ProgramOnWayland, BurstsOfPointerMovesAcrossTheWindowsEdgesLeaveTheGraphRunning) {
  XvfbServer x;
  WestonServer weston({.xDisplay = x.DisplayName()});
  WestonPointer pointer(x.DisplayName());
  Program first("wayland");
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const std::optional<Area> content = GraphContentBefore(weston, deadline);
  ASSERT_TRUE(content.has_value()) << "the graph never showed";
  const size_t graphOnly = PixelsShown(weston.Screenshot());
  bool readout = false;
  for (int nudge = 0; !readout && std::chrono::steady_clock::now() < deadline; ++nudge) {
    pointer.MoveTo(content->x + content->width - 4 - nudge % 2, content->y + 64);
    readout = ShowsReadout(weston.Screenshot(), *content);
  }
  ASSERT_TRUE(readout) << "no readout under the pointer";
  PlayPointerBursts(
      *content, {WestonOptions{}.width, WestonOptions{}.height},
      [&](int x, int y) { pointer.MoveWithin(x, y); }, [&] { pointer.Sync(); });
  // The settings are 300 x 300: beside the graph or partly over it, a third of them shows at least.
  Program second("wayland");
  ASSERT_TRUE(WaitUntilShownWhileRunning(weston, graphOnly + 300 * 100, first))
      << "the graph ended, or opened no settings";
  std::string errors;
  EXPECT_EQ(second.Wait(errors), 0) << errors;
  first.Stop();
  EXPECT_EQ(first.Wait(errors), 0) << errors;
}

// A row above the content, inside its title bar: none of it the desktop's colour.
bool TitleBarAbove(const Screenshot& shot, int x, int y, int width) {
  constexpr int kIntoTheTitleBar = 12;
  if (y < kIntoTheTitleBar) return false;
  for (int column = x; column < x + width; ++column) {
    if (shot.At(column, y - kIntoTheTitleBar) == kWestonBackground) return false;
  }
  return true;
}

// Where the settings' content shows: its top row is white, 300 wide.
std::optional<std::pair<int, int>> SettingsContentIn(const Screenshot& shot) {
  constexpr int kWidth = 300;
  for (int y = 0; y < shot.height; ++y) {
    int run = 0;
    for (int x = 0; x < shot.width; ++x) {
      run = shot.At(x, y) == 0xffffff ? run + 1 : 0;
      if (run == kWidth) return std::pair{x - kWidth + 1, y};
    }
  }
  return std::nullopt;
}

// On weston with a seat (here in Xvfb), the settings take the focus as they open and libdecor's
// plugin draws both windows' title bars again: the new ones show at once, whole, with the pointer
// away from both, the graph's too where the settings' shadow lies over it.
TEST(ProgramOnWayland, BothTitleBarsShowWholeOnceTheSettingsOpen) {
  XvfbServer x;
  WestonServer weston({.width = 1024, .height = 768, .xDisplay = x.DisplayName()});
  WestonPointer pointer(x.DisplayName());
  pointer.MoveTo(1020, 760);
  Program first("wayland");
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const std::optional<Area> content = GraphContentBefore(weston, deadline);
  ASSERT_TRUE(content.has_value()) << "the graph never showed";
  Program second("wayland");
  std::string errors;
  ASSERT_EQ(second.Wait(errors), 0) << errors;
  // The graph's title bar whole and the settings' there: a plugin's drawing that never reaches
  // the screen fails by the patience.
  const auto bothWhole = [&](const Screenshot& shot) {
    const std::optional<std::pair<int, int>> settings = SettingsContentIn(shot);
    return settings && TitleBarAbove(shot, settings->first, settings->second, 300) &&
           TitleBarAbove(shot, content->x, content->y, content->width);
  };
  Screenshot shot = weston.Screenshot();
  while (!bothWhole(shot) && std::chrono::steady_clock::now() < deadline) {
    shot = weston.Screenshot();
  }
  const std::optional<std::pair<int, int>> settings = SettingsContentIn(shot);
  ASSERT_TRUE(settings.has_value()) << "the settings never showed";
  EXPECT_TRUE(TitleBarAbove(shot, settings->first, settings->second, 300)) << "the settings'";
  EXPECT_TRUE(TitleBarAbove(shot, content->x, content->y, content->width)) << "the graph's";
  first.Stop();
  EXPECT_EQ(first.Wait(errors), 0) << errors;
}

// Whether the program wrote a line of its own (a sanitizer's report of suppressions is not one).
bool SaidAnything(const std::string& errors) {
  return errors.starts_with("kestrin:") || errors.find("\nkestrin:") != std::string::npos;
}

// weston offers no activation: the token a launcher gave goes unused, and neither opening the
// settings nor raising them (the second time) costs the running program its connection.
TEST(ProgramOnWayland, RelaunchesWithATokenOpenAndRaiseTheSettingsWhereNoActivationIsOffered) {
  WestonServer weston;
  Program first("wayland", nullptr, "launcher-1_TIME1");
  const std::optional<size_t> graphOnly = WaitUntilShown(weston, kGraphWindowPixels);
  ASSERT_TRUE(graphOnly) << "the graph never showed";
  for (const char* token : {"launcher-2_TIME2", "launcher-3_TIME3"}) {
    Program again("wayland", nullptr, token);
    std::string errors;
    EXPECT_EQ(again.Wait(errors), 0) << errors;
    EXPECT_FALSE(SaidAnything(errors)) << errors;
  }
  ASSERT_TRUE(WaitUntilShown(weston, *graphOnly + 300 * 300 / 2)) << "the settings never showed";
  first.Stop();
  std::string errors;
  EXPECT_EQ(first.Wait(errors), 0) << errors;
  EXPECT_FALSE(SaidAnything(errors)) << errors;
}

TEST(ProgramOnWayland, WithoutADecorationPluginTheWindowShowsUndecoratedWithOneLine) {
  WestonServer weston;
  const std::string noPlugins = weston.RuntimeDir() + "/no-plugins";
  std::filesystem::create_directory(noPlugins);
  Program program("wayland", noPlugins.c_str());
  ASSERT_TRUE(WaitUntilShown(weston, kGraphWindowPixels)) << "the window never showed";
  program.Stop();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 0) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// At scale 2 as at 1, libdecor frames the window's own size in the compositor's logical pixels:
// the window's geometry (what weston places and frames) ends at the content's right and bottom
// edges, with the title bar above. In device pixels the frame would be twice the content.
TEST(ProgramOnWayland, AtScale2TheDecoratedWindowKeepsItsLogicalSize) {
  WestonServer weston({.scale = 2});
  setenv("WAYLAND_DEBUG", "1", 1);  // the program's requests on its stderr, for this start only
  Program program("wayland");
  unsetenv("WAYLAND_DEBUG");
  ASSERT_TRUE(WaitUntilShown(weston, 4 * kGraphWindowPixels)) << "the window never showed";
  program.Stop();
  std::string transcript;
  EXPECT_EQ(program.Wait(transcript), 0);
  const auto geometry = LatestRequest(transcript, "xdg_surface", "set_window_geometry");
  ASSERT_TRUE(geometry.has_value() && geometry->size() == 4) << "the window told no geometry";
  const int x = (*geometry)[0], y = (*geometry)[1], width = (*geometry)[2], height = (*geometry)[3];
  EXPECT_EQ(x, 0);
  EXPECT_EQ(width, main_window::kContentWidth);
  EXPECT_LT(y, 0) << "no title bar above the content";
  EXPECT_EQ(y + height, main_window::kHeight);
}

// Where weston shows the content of a program drawn at `scale`: the first pixel of the strip's
// colour, once the strip's top row is that many times its width there and no wider, and its left
// column that many times its height.
std::optional<std::pair<int, int>> ContentAtScale(const Screenshot& shot, int scale) {
  if (PixelsShown(shot) == 0) return std::nullopt;
  const auto first = std::find(shot.pixels.begin(), shot.pixels.end(), kStripColour);
  if (first == shot.pixels.end()) return std::nullopt;
  const int x = int(first - shot.pixels.begin()) % shot.width;
  const int y = int(first - shot.pixels.begin()) / shot.width;
  const int width = main_window::kStripWidth * scale;
  const int height = main_window::kHeight * scale;
  if (x + width >= shot.width || y + height > shot.height) return std::nullopt;
  const auto strip = [](uint32 pixel) { return pixel == kStripColour; };
  const std::vector<uint32> top = shot.Part(x, y, width + 1, 1);
  const std::vector<uint32> left = shot.Part(x, y, 1, height);
  if (!std::all_of(top.begin(), top.end() - 1, strip) || strip(top.back()) ||
      !std::all_of(left.begin(), left.end(), strip)) {
    return std::nullopt;
  }
  return std::pair{x, y};
}

// The strip's device pixels of a program drawn at `scale`, once weston shows it so.
std::vector<uint32> StripShownAtScale(const WestonServer& weston, int scale) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    const Screenshot shot = weston.Screenshot();
    if (const auto corner = ContentAtScale(shot, scale)) {
      return shot.Part(corner->first, corner->second, main_window::kStripWidth * scale,
                       main_window::kHeight * scale);
    }
  }
  return {};
}

// KESTRIN_SCALE=2 on a scale-1 output makes the window twice as large on screen, with libdecor's
// frame around all of it, drawn 1:1 rather than a 2x buffer shrunk into the window of scale 1:
// the strip's pixels are those the program shows on a scale-2 output.
TEST(ProgramOnWayland, KestrinScale2OnAScale1OutputShowsTheWindowTwiceAsLarge) {
  std::vector<uint32> strip;
  std::string transcript;
  {
    WestonServer weston({.width = 1400, .height = 600});
    setenv("WAYLAND_DEBUG", "1", 1);  // the program's requests on its stderr, for this start only
    const std::unique_ptr<Program> program = ProgramAtScale("2");
    unsetenv("WAYLAND_DEBUG");
    strip = StripShownAtScale(weston, 2);
    ASSERT_FALSE(strip.empty()) << "the window never showed twice as large";
    program->Stop();
    EXPECT_EQ(program->Wait(transcript), 0);
  }
  const auto geometry = LatestRequest(transcript, "xdg_surface", "set_window_geometry");
  ASSERT_TRUE(geometry.has_value() && geometry->size() == 4) << "the window told no geometry";
  EXPECT_EQ((*geometry)[2], 2 * main_window::kContentWidth);
  EXPECT_EQ((*geometry)[1] + (*geometry)[3], 2 * main_window::kHeight);

  WestonServer weston({.scale = 2, .width = 700, .height = 300});
  Program program("wayland");
  const std::vector<uint32> expected = StripShownAtScale(weston, 2);
  ASSERT_FALSE(expected.empty()) << "the window never showed at output scale 2";
  EXPECT_TRUE(strip == expected) << "the strip is not drawn 1:1 at the program's scale";
  program.Stop();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 0) << errors;
}

// The single-instance endpoints in the runtime directory (the compositor's own socket is not one).
int EndpointsIn(const std::string& runtimeDir) {
  int endpoints = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(runtimeDir)) {
    if (entry.is_socket() && entry.path().extension() == ".socket") ++endpoints;
  }
  return endpoints;
}

// As on X11: one line, status 1, and the endpoint removed on the way out.
TEST(ProgramOnWayland, KillingTheCompositorEndsTheProgramWithOneLineAndStatus1) {
  WestonServer weston;
  Program program("wayland");
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!SomethingShows(weston.Screenshot())) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the window never showed";
  }
  ASSERT_EQ(EndpointsIn(weston.RuntimeDir()), 1);
  weston.Kill();
  std::string errors;
  EXPECT_EQ(program.Wait(errors), 1);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("lost the connection to Wayland display"), std::string::npos) << errors;
  EXPECT_EQ(EndpointsIn(weston.RuntimeDir()), 0);
}

#if defined(KESTRIN_SANITIZED)
constexpr bool kSanitizedProgram = true;
#else
constexpr bool kSanitizedProgram = false;
#endif

// A window on weston takes more descriptors than one on X11 (buffers, libdecor's title bar),
// and libdecor's toolkit maps far more than the graph: below, around and above what they need, a
// first start either shows its graph or says in one line what ran out, status 1, never
// libwayland's own lines nor a signal.
TEST(ProgramOnWayland, StartsUnderTightLimitsRunOrSayWhatRanOutInOneLine) {
  if (kSanitizedProgram) GTEST_SKIP() << "a sanitizer's runtime needs descriptors and memory";
  WestonServer weston;
  for (const std::string limit : {"--nofile=16", "--nofile=19", "--nofile=20", "--nofile=24",
                                  "--as=67108864", "--as=134217728", "--as=262144000"}) {
    SCOPED_TRACE(limit);
    ChildProcess run =
        ChildProcess::Start({"prlimit", "--core=0", limit, KESTRIN_PROGRAM},
                            {.environment = EnvironmentWith({"KESTRIN_BACKEND=wayland"}),
                             .output = Stream::kDiscarded,
                             .errors = Stream::kCaptured});
    std::optional<int> status;
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!status && !shown && std::chrono::steady_clock::now() < deadline) {
      status = run.WaitForExit(std::chrono::milliseconds(0));
      if (!status) shown = PixelsShown(weston.Screenshot()) >= kGraphWindowPixels;
    }
    const std::string said = run.Stderr();
    RecordProperty(limit.substr(2), shown ? "runs: " + said : said);
    if (shown) {
      run.Signal(SIGTERM);
      status = run.WaitForExit();
      EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ": " << said;
      continue;
    }
    EXPECT_TRUE(ExitedWith(status, 1)) << DescribeStatus(status) << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.starts_with("kestrin: too ")) << said;
  }
}

// The address space a process has mapped (VmSize), in bytes; 0 when unknown.
rlim_t MappedBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return rlim_t(std::stoull(line.substr(7))) * 1024;
  }
  return 0;
}

// On weston the title bars are libdecor's, whose toolkit aborts the whole process where it cannot
// map or make a thread. A relaunch while the graph has little address space left (ulimit -v a
// megabyte or two above what it maps, or a little more) opens the settings without a title bar,
// or fails to, in one line either way; the graph runs on.
TEST(ProgramOnWayland, ARelaunchShortOfAddressSpaceLeavesTheGraphRunning) {
  if (kSanitizedProgram) GTEST_SKIP() << "a sanitizer's shadow memory leaves no limit to test";
  WestonServer weston;
  for (const rlim_t spareMegabytes : {2, 16}) {
    SCOPED_TRACE(std::to_string(spareMegabytes) + " MB to spare");
    ChildProcess first = ChildProcess::Start(
        {KESTRIN_PROGRAM}, {.environment = EnvironmentWith({"KESTRIN_BACKEND=wayland"}),
                            .output = Stream::kDiscarded,
                            .errors = Stream::kCaptured});
    ASSERT_TRUE(WaitUntilShown(weston, kGraphWindowPixels)) << "the graph never showed";
    const rlim_t mapped = MappedBytes(first.Pid());
    ASSERT_GT(mapped, 0u);
    rlimit limit{};
    ASSERT_EQ(prlimit(first.Pid(), RLIMIT_AS, nullptr, &limit), 0);
    limit.rlim_cur = mapped + (spareMegabytes << 20);
    ASSERT_EQ(prlimit(first.Pid(), RLIMIT_AS, &limit, nullptr), 0);

    Program again("wayland");
    std::string errors;
    EXPECT_EQ(again.Wait(errors), 0) << errors;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (first.Running() && first.Stderr().empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string said = first.Stderr();
    EXPECT_TRUE(first.Running()) << DescribeStatus(first.WaitForExit(std::chrono::milliseconds(0)))
                                 << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.starts_with("kestrin: ")) << said;
    RecordProperty("said" + std::to_string(spareMegabytes), said);
    first.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(first.WaitForExit(), 0));
  }
}
}  // namespace
}  // namespace kestrin::test
