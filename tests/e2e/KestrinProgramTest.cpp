// The real program, as a user starts it, on an X server of the test's own: the window it maps,
// what it shows, how it scrolls and ends, and the colour settings a second start opens.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindowGeometry.h"
#include "platform/ColorControl.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GraphModel.h"
#include "tests/x11/X11TestSupport.h"
// After GoogleTest (see X11TestSupport.h).
#include <X11/extensions/XTest.h>

namespace kestrin::test {
namespace {

using main_window::kContentWidth;
using main_window::kStripWidth;
constexpr int kContentHeight = main_window::kHeight;
constexpr uint32 kStripPixel = 0x00FFCB00;
// The label rows (29-39, 61-71, 93-103) hold glyphs; the rest of the strip is its colour.
constexpr int kPlainStripRows[] = {0, 14, 28, 40, 50, 60, 72, 82, 92, 104, 115, 127};

// build/kestrin, started with the test's DISPLAY and XDG_RUNTIME_DIR.
ChildProcess StartProgram() { return ChildProcess::Start({KESTRIN_PROGRAM}); }

::testing::AssertionResult EndedWithZero(std::optional<int> status) {
  if (!status) return ::testing::AssertionFailure() << "the program did not end";
  if (WIFSIGNALED(*status)) {
    return ::testing::AssertionFailure() << "killed by signal " << WTERMSIG(*status);
  }
  if (WEXITSTATUS(*status) != 0) {
    return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(*status);
  }
  return ::testing::AssertionSuccess();
}

// The bottom row of a graph column is wholly graph once memory in use is above 1/128 at both
// of the column's samples (so in every column but the very first): 1/128 of the graph top
// colour over the graph bottom colour, black. It tells which top colour shaded the column.
uint32 BottomRowWith(KestrinColor graphTop) {
  GraphColors colors = DefaultGraphColors();
  colors[2] = graphTop;
  return Shaded(128.0f, 128.0f, colors).back();
}
const uint32 kDefaultBottomRow = BottomRowWith(DefaultGraphColors()[2]);
const uint32 kRedBottomRow = BottomRowWith(KestrinColor(255, 0, 0));

std::string Dump(const std::vector<uint32>& column) {
  std::string text;
  char word[16];
  for (uint32 p : column) {
    std::snprintf(word, sizeof word, " %06x", p);
    text += word;
  }
  return text;
}

class KestrinProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DISPLAY", server_.DisplayName().c_str(), 1);
    program_ = StartProgram();
    ASSERT_TRUE(program_.Started());
    main_ = x_.WaitForMap("Kestrin");
    ASSERT_NE(main_, None);
  }

  std::vector<uint32> MainPixels() const {
    return x_.ReadPixels(main_, kContentWidth, kContentHeight);
  }
  static std::vector<uint32> Column(const std::vector<uint32>& pixels, int x) {
    std::vector<uint32> column;
    for (int y = 0; y < kContentHeight; ++y) column.push_back(pixels[y * kContentWidth + x]);
    return column;
  }
  // Graph columns sampled so far: the ring starts black and each sample's top row is light.
  int WrittenColumns() const {
    const auto pixels = MainPixels();
    int written = 0;
    for (int x = kContentWidth - 1; x >= kStripWidth && pixels[x] != 0; --x) ++written;
    return written;
  }

  std::vector<Window> TopLevelWindows(const std::string& title) const {
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    XQueryTree(x_.Get(), DefaultRootWindow(x_.Get()), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      XGetWindowAttributes(x_.Get(), children[i], &attributes);
      if (attributes.map_state == IsViewable && x_.TextProperty(children[i], XA_WM_NAME) == title) {
        found.push_back(children[i]);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }


  // Endpoints the program left in its runtime directory (its lock file may stay: it is free
  // once no process holds it).
  int SocketsLeft() const {
    int sockets = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime_.Path())) {
      sockets += entry.is_socket() ? 1 : 0;
    }
    return sockets;
  }

  void Click(BPoint onScreen) {
    XTestFakeMotionEvent(x_.Get(), -1, int(onScreen.x), int(onScreen.y), CurrentTime);
    XTestFakeButtonEvent(x_.Get(), 1, True, CurrentTime);
    XTestFakeButtonEvent(x_.Get(), 1, False, CurrentTime);
    XSync(x_.Get(), False);
  }

  XvfbServer server_{{.depth = 24}};
  TemporaryRuntimeDir runtime_;
  XClient x_{server_.DisplayName()};
  ChildProcess program_;  // started once DISPLAY names the test's server
  Window main_ = None;
};

TEST_F(KestrinProgramTest, MapsTheGraphWindowWithItsLabelStrip) {
  EXPECT_EQ(x_.ScreenFrame(main_), main_window::kFrame);
  // The desktop entry's StartupWMClass names this class.
  EXPECT_EQ(x_.TextProperty(main_, XA_WM_CLASS), std::string("kestrin\0Kestrin\0", 16));
  ASSERT_TRUE(x_.WaitFor([&] { return MainPixels()[0] == kStripPixel; }));
  const auto pixels = MainPixels();
  for (int y : kPlainStripRows) {
    for (int x = 0; x < kStripWidth; ++x) {
      ASSERT_EQ(pixels[y * kContentWidth + x], kStripPixel) << "at " << x << ", " << y;
    }
  }
  // Each label row has glyphs in it, right-aligned one pixel short of the strip's right edge:
  // the strip's colour stays at both edges, beside the window's edge and beside the graph.
  for (int top : {29, 61, 93}) {
    bool inked = false;
    for (int y = top; y <= top + 10; ++y) {
      inked |= pixels[y * kContentWidth + kStripWidth - 2] != kStripPixel;
      EXPECT_EQ(pixels[y * kContentWidth], kStripPixel) << "row " << y;
      EXPECT_EQ(pixels[y * kContentWidth + kStripWidth - 1], kStripPixel) << "row " << y;
    }
    EXPECT_TRUE(inked) << "label at row " << top;
  }
}

TEST_F(KestrinProgramTest, TheGraphScrollsInFromTheRight) {
  int before = 0;
  ASSERT_TRUE(x_.WaitFor([&] { return (before = WrittenColumns()) > 0; }));
  const auto start = std::chrono::steady_clock::now();
  int after = 0;
  ASSERT_TRUE(x_.WaitFor([&] { return (after = WrittenColumns()) >= before + 20; }));
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  // Reported, not judged: the machine may be busy.
  RecordProperty("columns_per_second", std::to_string((after - before) / seconds.count()));
}

TEST_F(KestrinProgramTest, ClosingTheWindowEndsTheProgramWithZero) {
  x_.SendDeleteWindow(main_);
  EXPECT_TRUE(EndedWithZero(program_.WaitForExit()));
  EXPECT_EQ(SocketsLeft(), 0);
}

class KestrinSignalTest : public KestrinProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(KestrinSignalTest, EndsTheProgramWithZero) {
  // Drawn once: the program is past start-up and in its loops.
  ASSERT_TRUE(x_.WaitFor([&] { return MainPixels()[0] == kStripPixel; }));
  program_.Signal(GetParam());
  EXPECT_TRUE(EndedWithZero(program_.WaitForExit()));
  EXPECT_EQ(SocketsLeft(), 0);
}

INSTANTIATE_TEST_SUITE_P(QuitSignals, KestrinSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

class KestrinSettingsTest : public KestrinProgramTest {
 protected:
  // A second start: it ends at once and the running program opens its settings window.
  Window OpenSettings() {
    ChildProcess second = StartProgram();
    EXPECT_TRUE(EndedWithZero(second.WaitForExit()));
    return x_.WaitForMap("Kestrin Settings");
  }
};

TEST_F(KestrinSettingsTest, ASecondStartOpensTheSettingsOfTheRunningProgram) {
  const Window settings = OpenSettings();
  ASSERT_NE(settings, None);
  EXPECT_EQ(x_.ScreenFrame(settings), BRect(100, 100, 399, 399));
  EXPECT_EQ(TopLevelWindows("Kestrin").size(), 1u);
  // A third start brings the same window back rather than opening another.
  ChildProcess third = StartProgram();
  EXPECT_TRUE(EndedWithZero(third.WaitForExit()));
  EXPECT_EQ(TopLevelWindows("Kestrin Settings").size(), 1u);
  EXPECT_EQ(TopLevelWindows("Kestrin").size(), 1u);
}

TEST_F(KestrinSettingsTest, PickingRedForTheGraphTopChangesOnlyLaterColumns) {
  // Where the third picker has its pure red cell, from the control's own geometry.
  BColorControl probe(BPoint(0, 170), B_CELLS_32x8, 4.0f, "probe");
  std::optional<BRect> red;
  for (int32 index = 0; index < 256 && !red; ++index) {
    if (BColorControl::CellColor(index) == rgb_color{255, 0, 0, 255}) {
      red = probe.ConvertToParent(probe.CellFrame(index));
    }
  }
  ASSERT_TRUE(red.has_value()) << "the picker offers no pure red cell";

  ASSERT_TRUE(x_.WaitFor([&] { return WrittenColumns() >= 3; }));
  const Window settings = OpenSettings();
  ASSERT_NE(settings, None);
  // The settings window covers the left of the graph; the newer columns stay in view.
  const int visibleFrom = int(x_.ScreenFrame(settings).right - x_.ScreenFrame(main_).left) + 1;
  ASSERT_TRUE(x_.WaitFor([&] {
    const auto pixels = x_.ReadPixels(settings, 300, 300);
    return pixels[20 * 300] != 0;  // the pickers are drawn
  }));
  Click(BPoint(100 + (red->left + red->right) / 2, 100 + (red->top + red->bottom) / 2));

  // Soon the newest columns are red; every older one kept the default colour.
  std::vector<uint32> pixels;
  const auto bottom = [&](int x) { return pixels[(kContentHeight - 1) * kContentWidth + x]; };
  ASSERT_TRUE(x_.WaitFor([&] {
    pixels = MainPixels();
    return bottom(kContentWidth - 1) == kRedBottomRow && bottom(kContentWidth - 2) == kRedBottomRow;
  }));
  int firstRed = kContentWidth - 1;
  while (firstRed > visibleFrom && bottom(firstRed - 1) == kRedBottomRow) --firstRed;
  ASSERT_GT(firstRed, visibleFrom) << "the older columns are out of view";
  // Older columns back to the first sample, whose segment starts at 0 and so has no full row.
  int older = 0;
  for (int x = firstRed - 1; x >= visibleFrom && pixels[x - 1] != 0; --x, ++older) {
    EXPECT_EQ(bottom(x), kDefaultBottomRow) << "column " << x << Dump(Column(pixels, x));
  }
  EXPECT_GE(older, 2);
  EXPECT_NE(kDefaultBottomRow, kRedBottomRow);
}

// The real program on a desktop that asks for scale 2 (a font resolution of 192 dpi in the X
// resources) or 3 (KESTRIN_SCALE): its windows as large as the scale says, a second start
// opening the settings at 300 x 300 times the scale.
struct ScaledDesktop {
  const char* name;
  const char* resources;    // the root window's RESOURCE_MANAGER, or nullptr
  const char* environment;  // KESTRIN_SCALE, or nullptr
  int scale;
};

class KestrinScaledProgramTest : public ::testing::TestWithParam<ScaledDesktop> {
 protected:
  void SetUp() override {
    setenv("DISPLAY", server_.DisplayName().c_str(), 1);
    if (const char* resources = GetParam().resources) x_.SetRootResources(resources);
    if (const char* scale = GetParam().environment) setenv("KESTRIN_SCALE", scale, 1);
    program_ = StartProgram();
  }
  void TearDown() override { unsetenv("KESTRIN_SCALE"); }


  XvfbServer server_{{.depth = 24, .width = 2400, .height = 1500}};
  TemporaryRuntimeDir runtime_;
  XClient x_{server_.DisplayName()};
  ChildProcess program_;
};

TEST_P(KestrinScaledProgramTest, TheWindowsAreTheirSizeTimesTheScaleAndASecondStartOpensSettings) {
  ASSERT_TRUE(program_.Started());
  const Window main = x_.WaitForMap("Kestrin");
  ASSERT_NE(main, None);
  const float s = float(GetParam().scale);
  EXPECT_EQ(x_.ScreenFrame(main), DevicePixels(main_window::kFrame, GetParam().scale));
  ChildProcess second = StartProgram();
  EXPECT_TRUE(EndedWithZero(second.WaitForExit()));
  const Window settings = x_.WaitForMap("Kestrin Settings");
  ASSERT_NE(settings, None);
  EXPECT_EQ(x_.ScreenFrame(settings), BRect(100 * s, 100 * s, 400 * s - 1, 400 * s - 1));
  program_.Signal(SIGTERM);
  EXPECT_TRUE(EndedWithZero(program_.WaitForExit()));
}

INSTANTIATE_TEST_SUITE_P(Desktops, KestrinScaledProgramTest,
                         ::testing::Values(ScaledDesktop{"XftDpi192", "Xft.dpi:\t192\n", nullptr,
                                                         2},
                                           ScaledDesktop{"KestrinScale3", nullptr, "3", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin::test
