// The real program, as a user starts it, on an X server of the test's own: the window it maps,
// what it shows, how it scrolls and ends, and the colour settings a second start opens.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindowGeometry.h"
#include "app/MemoryReadout.h"
#include "platform/ColorControl.h"
#include "platform/text/DefaultFont.h"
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

// --- the readout, the settings gestures and the kept colours ----------------------------------

// The readout's box: dark on light ground, light on dark, framed in its text colour.
constexpr uint32 kDarkBox = 0x181818;
constexpr uint32 kLightBox = 0xFAFAFA;

// Where the third picker has its pure red cell, in the settings window, from the control's own
// geometry.
std::optional<BRect> RedCellOfThirdPicker() {
  BColorControl probe(BPoint(0, 170), B_CELLS_32x8, 4.0f, "probe");
  for (int32 index = 0; index < 256; ++index) {
    if (BColorControl::CellColor(index) == rgb_color{255, 0, 0, 255}) {
      return probe.ConvertToParent(probe.CellFrame(index));
    }
  }
  return std::nullopt;
}

class KestrinPointerTest : public KestrinSettingsTest {
 protected:
  void MoveTo(BPoint onScreen) {
    XTestFakeMotionEvent(x_.Get(), -1, int(onScreen.x), int(onScreen.y), CurrentTime);
    XSync(x_.Get(), False);
  }
  void Press(BPoint onScreen, unsigned int button) {
    MoveTo(onScreen);
    XTestFakeButtonEvent(x_.Get(), button, True, CurrentTime);
    XTestFakeButtonEvent(x_.Get(), button, False, CurrentTime);
    XSync(x_.Get(), False);
  }
  // Columns of the window with a run of at least 20 pixels of a box colour in some row: the
  // readout's box, which no graph colour makes.
  std::vector<int> BoxColumns(const std::vector<uint32>& pixels) const {
    std::vector<int> columns;
    for (int x = 0; x < kContentWidth; ++x) {
      int run = 0;
      for (int y = 0; y < kContentHeight && run < 6; ++y) {
        const uint32 p = pixels[y * kContentWidth + x];
        run = (p == kDarkBox || p == kLightBox) ? run + 1 : 0;
      }
      if (run >= 6) columns.push_back(x);
    }
    return columns;
  }
  // Whether `top` lies above `other` in the stacking order of the root's children.
  bool IsAbove(Window top, Window other) const {
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(x_.Get(), DefaultRootWindow(x_.Get()), &root, &parent, &children, &count);
    int topAt = -1, otherAt = -1;
    for (unsigned int i = 0; i < count; ++i) {
      if (children[i] == top) topAt = int(i);
      if (children[i] == other) otherAt = int(i);
    }
    if (children != nullptr) XFree(children);
    return topAt > otherAt && otherAt >= 0;
  }
  std::string ColorsFileText() const {
    std::ifstream in(runtime_.ConfigPath() + "/kestrin/colors");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The newest columns show the red graph top (their bottom rows tell).
  bool NewestColumnsRed() const {
    const auto pixels = MainPixels();
    const auto bottom = [&](int x) { return pixels[(kContentHeight - 1) * kContentWidth + x]; };
    return bottom(kContentWidth - 1) == kRedBottomRow && bottom(kContentWidth - 2) == kRedBottomRow;
  }
  void ClickRedCell(Window settings) {
    const std::optional<BRect> red = RedCellOfThirdPicker();
    ASSERT_TRUE(red.has_value());
    ASSERT_TRUE(x_.WaitFor([&] { return x_.ReadPixels(settings, 300, 300)[20 * 300] != 0; }));
    const BRect frame = x_.ScreenFrame(settings);
    Press(
        BPoint(frame.left + (red->left + red->right) / 2, frame.top + (red->top + red->bottom) / 2),
        1);
  }
  void Restart(ChildOptions options = {}) {
    x_.SendDeleteWindow(main_);
    ASSERT_TRUE(EndedWithZero(program_.WaitForExit()));
    program_ = ChildProcess::Start({KESTRIN_PROGRAM}, std::move(options));
    main_ = x_.WaitForMap("Kestrin");
    ASSERT_NE(main_, None);
  }
};

TEST_F(KestrinPointerTest, TheReadoutShowsBesideTheHoveredColumnFollowsAndGoes) {
  ASSERT_TRUE(x_.WaitFor([&] { return WrittenColumns() >= 35; }));
  const BRect frame = x_.ScreenFrame(main_);
  for (const int column : {kContentWidth - 10, kContentWidth - 30}) {
    MoveTo(BPoint(frame.left + float(column), frame.top + 64));
    // Beside the column, left of it at the right edge (the box for the last place may still show
    // for a moment, right of where this one goes); whole inside the graph.
    std::vector<int> box;
    ASSERT_TRUE(x_.WaitFor([&] {
      box = BoxColumns(MainPixels());
      return !box.empty() && box.back() < column - 4;
    })) << "no readout beside column "
        << column;
    EXPECT_GE(box.front(), kStripWidth);
  }
  // Over the label strip it tells the newest sample, inside the graph.
  MoveTo(BPoint(frame.left + 10, frame.top + 50));
  std::vector<int> box;
  ASSERT_TRUE(x_.WaitFor([&] {
    box = BoxColumns(MainPixels());
    return !box.empty() && box.front() < kStripWidth + 40;
  }));
  EXPECT_GE(box.front(), kStripWidth);
  // Gone once the pointer leaves the window.
  MoveTo(BPoint(frame.right + 200, frame.bottom + 200));
  EXPECT_TRUE(x_.WaitFor([&] { return BoxColumns(MainPixels()).empty(); }));
}

// The program on a machine of no processes it may see: the readout has its first line only, so
// its box is as narrow as a box gets.
class KestrinOneLineReadoutTest : public KestrinPointerTest {
 protected:
  void SetUp() override {
    setenv("KESTRIN_PROC_ROOT", noProcesses_.Path().c_str(), 1);
    KestrinPointerTest::SetUp();
    unsetenv("KESTRIN_PROC_ROOT");
  }

 private:
  TemporaryRuntimeDir noProcesses_;
};

// The window moved partly off the screen's right edge (a 1024-wide screen, the window at x 800:
// its strip and 186 columns of the graph on screen), the pointer at x 1000 over a column 43.7 s
// old: the box shows left of the pointer, wholly on screen, read back from the screen itself.
TEST_F(KestrinOneLineReadoutTest, TheReadoutStaysOnScreenBesideAWindowPartlyOffIt) {
  constexpr int kScreenWidth = 1024;
  constexpr int kPointerX = 1000;
  constexpr int kWindowX = 800;
  ASSERT_TRUE(
      x_.WaitFor([&] { return WrittenColumns() >= kWindowX + kContentWidth - kPointerX + 5; }));
  const int top = int(x_.ScreenFrame(main_).top);
  XMoveWindow(x_.Get(), main_, kWindowX, top);
  XSync(x_.Get(), False);
  ASSERT_TRUE(x_.WaitFor([&] { return int(x_.ScreenFrame(main_).left) == kWindowX; }));
  MoveTo(BPoint(float(kPointerX), float(top + 64)));
  // Box columns of the screen's rows the window covers, from its left edge to the screen's.
  const auto onScreenBox = [&] {
    const int width = kScreenWidth - kWindowX;
    const std::vector<uint32> screen =
        x_.ReadPixels(DefaultRootWindow(x_.Get()), kScreenWidth, top + kContentHeight);
    std::vector<int> columns;
    for (int x = 0; x < width; ++x) {
      int run = 0;
      for (int y = 0; y < kContentHeight && run < 6; ++y) {
        const uint32 p = screen[size_t((top + y) * kScreenWidth + kWindowX + x)];
        run = (p == kDarkBox || p == kLightBox) ? run + 1 : 0;
      }
      if (run >= 6) columns.push_back(kWindowX + x);
    }
    return columns;
  };
  std::vector<int> box;
  EXPECT_TRUE(x_.WaitFor([&] {
    box = onScreenBox();
    // Wider than the graph's room left of the pointer: partly over the strip.
    return !box.empty() && box.back() < kPointerX - 4 && box.back() - box.front() > 140;
  })) << "no readout left of the pointer; box columns on screen "
      << (box.empty() ? std::string("none")
                      : std::to_string(box.front()) + " to " + std::to_string(box.back()));
}

TEST_F(KestrinPointerTest, ARightClickOpensTheSettingsAndADoubleClickRaisesThem) {
  ASSERT_TRUE(x_.WaitFor([&] { return MainPixels()[0] == kStripPixel; }));
  const BRect frame = x_.ScreenFrame(main_);
  Press(BPoint(frame.left + 500, frame.top + 64), 3);
  const Window settings = x_.WaitForMap("Kestrin Settings");
  ASSERT_NE(settings, None);
  XLowerWindow(x_.Get(), settings);
  XSync(x_.Get(), False);
  ASSERT_FALSE(IsAbove(settings, main_));
  // Right of the settings window, which covers the left of the graph; then over a label.
  for (const BPoint where :
       {BPoint(frame.left + 500, frame.top + 100), BPoint(frame.left + 20, frame.top + 34)}) {
    Press(where, 1);
    Press(where, 1);
    EXPECT_TRUE(x_.WaitFor([&] { return IsAbove(settings, main_); })) << where.x;
    XLowerWindow(x_.Get(), settings);
    XSync(x_.Get(), False);
  }
  EXPECT_EQ(TopLevelWindows("Kestrin Settings").size(), 1u);
}

TEST_F(KestrinPointerTest, AColourPickedIsBackAfterARestart) {
  ASSERT_TRUE(x_.WaitFor([&] { return WrittenColumns() >= 3; }));
  const Window settings = OpenSettings();
  ASSERT_NE(settings, None);
  ClickRedCell(settings);
  ASSERT_TRUE(x_.WaitFor([&] { return NewestColumnsRed(); }));
  Restart();
  EXPECT_NE(ColorsFileText().find("graph-top = #FF0000\n"), std::string::npos) << ColorsFileText();
  ASSERT_TRUE(x_.WaitFor([&] { return WrittenColumns() >= 3; }));
  EXPECT_TRUE(x_.WaitFor([&] { return NewestColumnsRed(); })) << "the red was not kept";
}

// A fresh configuration home (~/.local/etc, say) whose folders are not made yet: the first
// change makes them, private to the user, and the colour is back at the next start.
TEST_F(KestrinPointerTest, AConfigHomeWithMissingFoldersIsMadeAndKeepsTheColours) {
  const std::string home = runtime_.Path() + "/home";
  const ChildOptions inFreshHome{.environment =
                                     EnvironmentWith({"XDG_CONFIG_HOME=" + home + "/.local/etc"})};
  Restart(inFreshHome);
  const Window settings = OpenSettings();
  ASSERT_NE(settings, None);
  ClickRedCell(settings);
  ASSERT_TRUE(x_.WaitFor([&] { return NewestColumnsRed(); }));
  Restart(inFreshHome);
  std::ifstream in(home + "/.local/etc/kestrin/colors");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("graph-top = #FF0000\n"), std::string::npos) << text;
  for (const char* made : {"/home", "/home/.local", "/home/.local/etc"}) {
    struct stat folder {};
    ASSERT_EQ(::stat((runtime_.Path() + made).c_str(), &folder), 0) << made;
    EXPECT_EQ(folder.st_mode & 07777, 0700u) << made;
  }
  ASSERT_TRUE(x_.WaitFor([&] { return WrittenColumns() >= 3; }));
  EXPECT_TRUE(x_.WaitFor([&] { return NewestColumnsRed(); })) << "the red was not kept";
}

TEST_F(KestrinPointerTest, AColoursFileWithFaultsStartsWithItsReadableLines) {
  const std::string folder = runtime_.ConfigPath() + "/kestrin";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/colors") << "graph-top = #FF0000\nnonsense\ngraph-bottom = #12345\n";
  Restart({.errors = Stream::kCaptured});
  ASSERT_TRUE(x_.WaitFor([&] { return WrittenColumns() >= 3; }));
  EXPECT_TRUE(x_.WaitFor([&] { return NewestColumnsRed(); }));
  const std::string errors = program_.Stderr();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
  EXPECT_NE(errors.find(folder + "/colors:2: "), std::string::npos) << errors;
  EXPECT_NE(errors.find(folder + "/colors:3: "), std::string::npos) << errors;
}

// A user whose configuration folder it may read but not write (root's, as on a managed desk):
// the first change costs one line, and the graph goes on.
TEST_F(KestrinPointerTest, AReadOnlyConfigFolderCostsOneLineAndTheGraphGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as a user of its own";
  const uid_t uid = 100000000 + static_cast<uid_t>(::getpid());
  const std::string runtime = runtime_.Path() + "/user";
  std::filesystem::create_directories(runtime);
  ASSERT_EQ(::chown(runtime.c_str(), uid, uid), 0);
  std::filesystem::create_directories(runtime_.ConfigPath() + "/kestrin");
  // The test's folders are private to root; the user may pass through to its own.
  std::filesystem::permissions(
      runtime_.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  std::filesystem::permissions(runtime_.ConfigPath(), std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::others_read |
                                                          std::filesystem::perms::others_exec);
  std::filesystem::permissions(runtime_.ConfigPath() + "/kestrin",
                               std::filesystem::perms::owner_all |
                                   std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  Restart({.environment = EnvironmentWith({"XDG_RUNTIME_DIR=" + runtime}),
           .errors = Stream::kCaptured,
           .account = Account{uid, uid}});
  ASSERT_TRUE(x_.WaitFor([&] { return WrittenColumns() >= 3; }));
  const BRect frame = x_.ScreenFrame(main_);
  Press(BPoint(frame.left + 500, frame.top + 64), 3);
  const Window settings = x_.WaitForMap("Kestrin Settings");
  ASSERT_NE(settings, None);
  ClickRedCell(settings);
  ASSERT_TRUE(x_.WaitFor([&] { return NewestColumnsRed(); }));
  ASSERT_TRUE(x_.WaitFor([&] { return program_.Stderr().find('\n') != std::string::npos; }));
  // Another change, a second later: still the one line, and the graph still scrolls.
  Press(BPoint(x_.ScreenFrame(settings).left + 2, x_.ScreenFrame(settings).top + 22), 1);
  const int before = WrittenColumns();
  EXPECT_TRUE(x_.WaitFor([&] { return WrittenColumns() >= std::min(before + 15, 599); }));
  const std::string errors = program_.Stderr();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("cannot keep the colours in " + runtime_.ConfigPath() + "/kestrin/colors"),
            std::string::npos)
      << errors;
  program_.Signal(SIGTERM);
  EXPECT_TRUE(EndedWithZero(program_.WaitForExit()));
  const std::string atQuit = program_.Stderr();
  EXPECT_EQ(std::count(atQuit.begin(), atQuit.end(), '\n'), 1) << atQuit;
}

// A fixed /proc/meminfo and the first line of the readout it makes.
struct FixedMeminfo {
  const char* name;
  const char* text;
  const char* readout;
};

// The readout of a fixed /proc/meminfo (bound over the real one in a mount namespace of the
// program's own) at scale 3, read back from the screen: exactly the kit's rendering of the text
// the reading makes, on a box beside the newest column; the swap at its end only on a machine
// with swap.
class KestrinReadoutAtScale3 : public ::testing::TestWithParam<FixedMeminfo> {};

TEST_P(KestrinReadoutAtScale3, ReadsTheFixedMeminfoInTheKitsOwnRendering) {
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no mount namespaces here (unshare -rm)";
  }
  constexpr int kScale = 3;
  XvfbServer server({.depth = 24, .width = 2400, .height = 1500});
  TemporaryRuntimeDir runtime;
  XClient x(server.DisplayName());
  const std::string meminfo = runtime.Path() + "/meminfo";
  std::ofstream(meminfo) << GetParam().text;
  setenv("DISPLAY", server.DisplayName().c_str(), 1);
  ChildProcess program = ChildProcess::Start(
      {"unshare", "-rm", "sh", "-c", "mount --bind \"$1\" /proc/meminfo && exec \"$0\"",
       KESTRIN_PROGRAM, meminfo},
      // No processes to tell of: the readout is its first line alone.
      {.environment = EnvironmentWith({"KESTRIN_SCALE=3", "KESTRIN_PROC_ROOT=" + runtime.Path()})});
  ASSERT_TRUE(program.Started());
  const Window main = x.WaitForMap("Kestrin");
  ASSERT_NE(main, None);
  const int width = kContentWidth * kScale;
  const int height = kContentHeight * kScale;
  const auto written = [&] { return x.ReadPixels(main, width, height)[size_t(width - 1)] != 0; };
  ASSERT_TRUE(x.WaitFor(written));
  const BRect frame = x.ScreenFrame(main);
  XTestFakeMotionEvent(x.Get(), -1, int(frame.left) + width - 2, int(frame.top) + 64 * kScale,
                       CurrentTime);
  XSync(x.Get(), False);

  const char* expected = GetParam().readout;
  kestrin::CoverageMask mask;
  const kestrin::Font* font = kestrin::DefaultFont(kScale);
  ASSERT_NE(font, nullptr);
  font->Render(expected, mask);

  // The box: the rows and columns holding its colours (the frame's top and bottom rows among
  // them).
  std::vector<uint32> pixels;
  std::string found;
  const bool read = x.WaitFor([&] {
    pixels = x.ReadPixels(main, width, height);
    int left = width, right = -1, top = height, bottom = -1;
    uint32 fill = 0;
    for (int y = 0; y < height; ++y) {
      for (int xx = kStripWidth * kScale; xx < width; ++xx) {
        const uint32 p = pixels[size_t(y * width + xx)];
        if (p != kDarkBox && p != kLightBox) continue;
        if (xx + kScale >= width || pixels[size_t(y * width + xx + kScale)] != p) continue;
        left = std::min(left, xx);
        right = std::max(right, xx);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    if (right < 0) return false;
    // Those bounds are the frame's; the fill lies just inside it.
    fill = pixels[size_t((top + kScale) * width + left + kScale)];
    // The ink: pixels inside the box that are not its fill, against the mask at every offset.
    for (int dy = top; dy + mask.Height() <= bottom + 1; ++dy) {
      for (int dx = left; dx + mask.Width() <= right + 1; ++dx) {
        bool matches = true;
        for (int y = top + kScale; y <= bottom - kScale && matches; ++y) {
          for (int xx = left + kScale; xx <= right - kScale && matches; ++xx) {
            const bool inMask =
                xx >= dx && xx < dx + mask.Width() && y >= dy && y < dy + mask.Height();
            const uint8 coverage = inMask ? mask.At(xx - dx, y - dy) : 0;
            const bool inked = pixels[size_t(y * width + xx)] != fill;
            matches = coverage == 0 ? !inked : (coverage < 64 || inked);
          }
        }
        if (matches) {
          found = "at " + std::to_string(dx) + ", " + std::to_string(dy);
          // Never over the newest column it tells of.
          return right < width - kScale;
        }
      }
    }
    return false;
  });
  EXPECT_TRUE(read) << "the screen never showed \"" << expected << "\"";
  program.Signal(SIGTERM);
  EXPECT_TRUE(EndedWithZero(program.WaitForExit()));
}

// 2 GB, of which 1258292 kB in use: 314573 pages of 524288, told in the labels' unit, as at
// scale 1: "1536MB" does not fit the strip there, so "1.5GB" and gigabytes.
INSTANTIATE_TEST_SUITE_P(
    Machines, KestrinReadoutAtScale3,
    ::testing::Values(
        FixedMeminfo{"NoSwapField",
                     "MemTotal:        2097152 kB\nMemFree:          100000 kB\n"
                     "MemAvailable:     838860 kB\n",
                     "1.2 GB of 2.0 GB, 60%, now"},
        FixedMeminfo{"NoSwap",
                     "MemTotal:        2097152 kB\nMemFree:          100000 kB\n"
                     "MemAvailable:     838860 kB\nSwapTotal:             0 kB\n"
                     "SwapFree:              0 kB\n",
                     "1.2 GB of 2.0 GB, 60%, now"},
        // 8 GB of swap, 419431 kB of it in use.
        FixedMeminfo{"Swap",
                     "MemTotal:        2097152 kB\nMemFree:          100000 kB\n"
                     "MemAvailable:     838860 kB\nSwapCached:         1024 kB\n"
                     "SwapTotal:       8388608 kB\nSwapFree:        7969177 kB\n",
                     "1.2 GB of 2.0 GB, 60%, now \u00B7 swap 0.4 of 8.0 GB"}),
    [](const auto& info) { return std::string(info.param.name); });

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
