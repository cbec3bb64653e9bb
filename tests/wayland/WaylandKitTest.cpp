// The kit on a real Wayland compositor (weston or sway, headless, started by each test): the
// window's pixels as the compositor shows them at scale 1 and 2, its buffers and frames as the
// compositor meets them, the pointer's buttons and motion as the window takes them (libdecor's
// title bar apart from the content), a fullscreen window's background, the content decorated by
// libdecor itself where the compositor offers no viewports, and the program ending when the
// compositor goes away.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/Application.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "platform/private/WindowThread.h"
#include "platform/testing/WindowStepper.h"
#include "tests/support/AbandonedWindowsFail.h"
#include "tests/support/PatternScroller.h"
#include "tests/support/Signal.h"
#include "tests/wayland/BufferTraffic.h"
#include "tests/wayland/GlobalHidingProxy.h"
#include "tests/wayland/SwayServer.h"
#include "tests/wayland/WestonPointer.h"
#include "tests/wayland/WestonServer.h"
#include "tests/x11/XvfbServer.h"

namespace kestrin::test {
namespace {

using Scroller = PatternScroller;

// A titled window of a fixed size holding `view`, shown; the window owns the view.
BWindow* ShowFixedWindow(BRect frame, const char* title, BView* view) {
  auto* window =
      new BWindow(frame, title, B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE);
  window->AddChild(view);
  window->Show();
  return window;
}

std::vector<uint32> StoreOf(BWindow* window, int& width) {
  window->Lock();
  const PixelStore store = kestrin::WindowStepper(*window).UnturnedStore();
  std::vector<uint32> pixels;
  for (int y = 0; y < store.height; ++y) {
    pixels.insert(pixels.end(), store.Row(y), store.Row(y) + store.width);
  }
  width = store.width;
  window->Unlock();
  return pixels;
}

// Where the store's picture lies in the screenshot, whole and exact; nullopt when nowhere.
std::optional<std::pair<int, int>> FindIn(const Screenshot& shot, const std::vector<uint32>& store,
                                          int width) {
  const int height = int(store.size()) / width;
  for (int top = 0; top + height <= shot.height; ++top) {
    for (int left = 0; left + width <= shot.width; ++left) {
      bool same = true;
      for (int y = 0; y < height && same; ++y) {
        const uint32* shown = &shot.pixels[size_t(top + y) * size_t(shot.width) + size_t(left)];
        same = std::equal(shown, shown + width, store.begin() + ptrdiff_t(y) * width);
      }
      if (same) return std::pair{left, top};
    }
  }
  return std::nullopt;
}

// The output's scale, and the pulse interval of the scrolling: far shorter than the compositor's
// frames, so that the buffers miss cycles and catch up from the store, or longer, so that each
// buffer catches up from the one shown just before it.
class WaylandWindows : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KESTRIN_BACKEND", "wayland", 1); }
  void TearDown() override {
    app_.reset();
    weston_.reset();
    unsetenv("KESTRIN_BACKEND");
  }

  std::unique_ptr<WestonServer> weston_;
  std::unique_ptr<BApplication> app_;
};

// At a scale and a pulse interval.
class WaylandTest : public WaylandWindows,
                    public ::testing::WithParamInterface<std::tuple<int, bigtime_t>> {};

TEST_P(WaylandTest, TheShownWindowIsTheStoreAfterScrolling) {
  const auto [scale, interval] = GetParam();
  weston_ = std::make_unique<WestonServer>(WestonServer::Options{.scale = scale});
  app_ = std::make_unique<BApplication>("application/x-vnd.kestrin-wayland-test");
  ASSERT_EQ(app_->Display().Scale(), scale);
  Signal done;
  const int pulses = interval < 20000 ? 60 : 20;
  auto* window = ShowFixedWindow(BRect(50, 60, 249, 139), "Scroll",
                                 new Scroller(BRect(10, 5, 189, 74),
                                             {.interval = interval, .pulses = pulses}, done));
  ASSERT_TRUE(done.Wait());
  WindowStepper(*window).SyncWithDisplay();
  int width = 0;
  const std::vector<uint32> store = StoreOf(window, width);
  ASSERT_EQ(width, 200 * scale);
  const Screenshot shot = weston_->Screenshot();
  const auto found = FindIn(shot, store, width);
  ASSERT_TRUE(found.has_value()) << "the " << width << " x " << store.size() / size_t(width)
                                 << " store is nowhere exact in the " << shot.width << " x "
                                 << shot.height << " output";
  // weston draws no title bars: libdecor's plugin drew one just above the content.
  const auto [left, top] = *found;
  ASSERT_GE(top, 8 * scale);
  const uint32* above = &shot.pixels[size_t(top - 4 * scale) * size_t(shot.width) + size_t(left)];
  EXPECT_EQ(std::count(above, above + width, kWestonBackground), 0) << "no title bar";
}

INSTANTIATE_TEST_SUITE_P(Scales, WaylandTest,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::Values(bigtime_t(5000), bigtime_t(50000))),
                         [](const auto& info) {
                           return "Scale" + std::to_string(std::get<0>(info.param)) + "Pulse" +
                                  std::to_string(std::get<1>(info.param) / 1000) + "ms";
                         });

// Where the compositor cannot show a surface at a size other than its buffer's (here weston with
// wp_viewporter hidden from the window), libdecor decorates the content itself. Its plugin draws
// its first frame before its surfaces know the output's scale and draws again once they do; the
// window, presented whole again then, shows no line of that first frame on its edges.
TEST_F(WaylandWindows, WithoutViewportsTheContentDecoratedItselfIsTheStoreAtScale2) {
  weston_ = std::make_unique<WestonServer>(WestonServer::Options{.scale = 2});
  GlobalHidingProxy withoutViewports({"wp_viewporter"});
  std::optional<BApplication> app(std::in_place, "application/x-vnd.kestrin-wayland-test");
  Signal done;
  auto* window = ShowFixedWindow(BRect(50, 60, 249, 139), "Scroll",
                                 new Scroller(BRect(10, 5, 189, 74),
                                             {.interval = 50000, .pulses = 5}, done));
  ASSERT_TRUE(done.Wait());
  WindowStepper(*window).SyncWithDisplay();
  int width = 0;
  const std::vector<uint32> store = StoreOf(window, width);
  // The plugin draws again once its surfaces enter the output, which can be after the sync.
  Screenshot shot;
  std::optional<std::pair<int, int>> found;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!found && std::chrono::steady_clock::now() < deadline) {
    shot = weston_->Screenshot();
    found = FindIn(shot, store, width);
  }
  ASSERT_TRUE(found.has_value()) << "the store is nowhere exact in the output";
  const auto [left, top] = *found;
  ASSERT_GE(top, 16);
  const uint32* above = &shot.pixels[size_t(top - 8) * size_t(shot.width) + size_t(left)];
  EXPECT_EQ(std::count(above, above + width, kWestonBackground), 0) << "no title bar";
}

// One colour all over, changed by the test.
class Swatch : public BView {
 public:
  Swatch() : BView(BRect(0, 0, 99, 59), "swatch", B_FOLLOW_NONE, B_WILL_DRAW) {
    SetViewColor(B_TRANSPARENT_32_BIT);
  }
  void Draw(BRect update) override {
    SetHighColor(colour_);
    FillRect(update);
  }
  // With the window locked.
  void Paint(rgb_color colour) {
    colour_ = colour;
    Invalidate();
  }

 private:
  rgb_color colour_{255, 255, 255, 255};
};

// A decorated window put away and shown again, twice: nothing of it stays on the output while it
// is hidden, and once shown it is its store again, with its title bar above it.
class HiddenAndShownAgain : public WaylandWindows, public ::testing::WithParamInterface<int> {};

TEST_P(HiddenAndShownAgain, IsTheStoreWithItsTitleBar) {
  const int scale = GetParam();
  weston_ = std::make_unique<WestonServer>(WestonServer::Options{.scale = scale});
  app_ = std::make_unique<BApplication>("application/x-vnd.kestrin-wayland-test");
  Signal done;
  auto* window = ShowFixedWindow(BRect(50, 60, 249, 139), "Scroll",
                                 new Scroller(BRect(10, 5, 189, 74),
                                             {.interval = 5000, .pulses = 10}, done));
  ASSERT_TRUE(done.Wait());
  WindowStepper stepper(*window);
  stepper.SyncWithDisplay();
  // Until the shell paints the background (late on a loaded machine), the output is black.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool painted = false;
  while (!painted && std::chrono::steady_clock::now() < deadline) {
    const Screenshot shot = weston_->Screenshot();
    painted = std::find(shot.pixels.begin(), shot.pixels.end(), kWestonBackground) !=
              shot.pixels.end();
  }
  ASSERT_TRUE(painted) << "the shell never painted the background";
  for (int round = 0; round < 2; ++round) {
    window->Hide();
    stepper.SyncWithDisplay();
    const Screenshot hidden = weston_->Screenshot();
    EXPECT_EQ(std::count(hidden.pixels.begin(), hidden.pixels.end(), kWestonBackground),
              ptrdiff_t(hidden.pixels.size()))
        << "round " << round;
    window->Show();
    stepper.SyncWithDisplay();
    int width = 0;
    const std::vector<uint32> store = StoreOf(window, width);
    const Screenshot shot = weston_->Screenshot();
    const auto found = FindIn(shot, store, width);
    ASSERT_TRUE(found.has_value()) << "round " << round;
    const auto [left, top] = *found;
    const uint32* above = &shot.pixels[size_t(top - 4 * scale) * size_t(shot.width) + size_t(left)];
    EXPECT_EQ(std::count(above, above + width, kWestonBackground), 0) << "no title bar";
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, HiddenAndShownAgain, ::testing::Values(1, 2),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });

// A swatch window on a weston of its own, its first frame shown and its frame callback taken in,
// then weston stopped, so that no frame of what the test does next can show until it resumes.
class WestonStoppedAfterTheFirstFrame : public WaylandWindows {
 protected:
  std::pair<BWindow*, Swatch*> ShowSwatchThenStopWeston() {
    weston_ = std::make_unique<WestonServer>();
    app_ = std::make_unique<BApplication>("application/x-vnd.kestrin-wayland-test");
    auto* swatch = new Swatch;
    auto* window = ShowFixedWindow(BRect(50, 60, 149, 119), "Swatch", swatch);
    WindowStepper stepper(*window);
    stepper.SyncWithDisplay();
    weston_->Screenshot();
    stepper.SyncWithDisplay();
    EXPECT_EQ(kill(weston_->Pid(), SIGSTOP), 0);
    return {window, swatch};
  }

  // The store is the swatch painted green at last, and weston shows it.
  void ExpectGreenSwatchShown(BWindow* window, const char* otherwise) {
    int width = 0;
    const std::vector<uint32> store = StoreOf(window, width);
    ASSERT_EQ(store.front() & 0xFFFFFFu, 0x00C800u);
    EXPECT_TRUE(FindIn(weston_->Screenshot(), store, width).has_value()) << otherwise;
  }
};

// Two changes in two cycles while the compositor is stopped, so that it cannot show the frame of
// the first before the second comes: the second is held back, and it is committed once that
// frame is done, although the window is at rest by then.
TEST_F(WestonStoppedAfterTheFirstFrame,
       AChangeHeldBackForTheFrameBeforeShowsOnceTheWindowIsAtRest) {
  const auto [window, swatch] = ShowSwatchThenStopWeston();
  WindowStepper stepper(*window);
  for (const rgb_color colour : {rgb_color{200, 0, 0, 255}, rgb_color{0, 200, 0, 255}}) {
    window->Lock();
    swatch->Paint(colour);
    window->Unlock();
    stepper.Cycles(1, false);
  }
  ASSERT_EQ(kill(weston_->Pid(), SIGCONT), 0);
  stepper.SyncWithDisplay();
  ExpectGreenSwatchShown(window, "the window's last change never showed");
}

// A window put away while the compositor has not shown its last frame yet (here it is stopped;
// an output that is off sends no frame callbacks either) draws again once it is shown again,
// rather than waiting for the frame of a surface no longer shown.
TEST_F(WestonStoppedAfterTheFirstFrame,
       AWindowPutAwayWhileItsFrameIsOutstandingDrawsWhenShownAgain) {
  const auto [window, swatch] = ShowSwatchThenStopWeston();
  WindowStepper stepper(*window);
  window->Lock();
  swatch->Paint(rgb_color{200, 0, 0, 255});
  window->Unlock();
  stepper.Cycles(1, false);
  window->Hide();
  stepper.Cycles(1, false);
  ASSERT_EQ(kill(weston_->Pid(), SIGCONT), 0);
  window->Lock();
  swatch->Paint(rgb_color{0, 200, 0, 255});
  window->Unlock();
  window->Show();
  stepper.SyncWithDisplay();
  ExpectGreenSwatchShown(window, "the window shown again never drew");
}

// What the process writes to stderr meanwhile (libwayland's log among it), kept in memory;
// stderr is the test's own again once Release() returns it.
class CapturedStderr {
 public:
  CapturedStderr() : file_(memfd_create("kestrin-test-stderr", MFD_CLOEXEC)), kept_(dup(2)) {
    std::fflush(stderr);
    dup2(file_.Get(), 2);
  }
  ~CapturedStderr() { Release(); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // What was written so far.
  std::string Text() const { return child_process_detail::ReadAll(file_); }
  std::string Release() {
    if (!kept_) return {};
    std::fflush(stderr);
    dup2(kept_.Get(), 2);
    kept_ = UniqueFd();
    return child_process_detail::ReadAll(file_);
  }

 private:
  UniqueFd file_;
  UniqueFd kept_;
};

// Pulses far faster than the compositor's frames, read from libwayland's log of the traffic: each
// commit still waits for the frame the one before asked for, no buffer is attached again before
// the compositor gave it back, and once the pulses stop nothing is committed. weston's pixman
// renderer reads a buffer's memory for as long as it holds the buffer, and the window brings a
// buffer up to date just before attaching it: one attached while held was drawn into while the
// compositor could read it, and the output could show half of one frame and half of the next.
TEST_F(WaylandTest, CommitsWaitForTheFrameBeforeAndBuffersForTheirReleaseAndStopAtRest) {
  weston_ = std::make_unique<WestonServer>();
  setenv("WAYLAND_DEBUG", "client", 1);  // read as each connection is made
  CapturedStderr captured;
  app_ = std::make_unique<BApplication>("application/x-vnd.kestrin-wayland-test");
  Signal done;
  auto* window = ShowFixedWindow(BRect(50, 60, 249, 139), "Scroll",
                                 new Scroller(BRect(10, 5, 189, 74),
                                             {.interval = 5000, .pulses = 60}, done));
  ASSERT_TRUE(done.Wait());
  WindowStepper(*window).SyncWithDisplay();
  // At rest the window commits nothing, however often the compositor draws its frames (as it
  // does for a screenshot).
  const int framesAtRest = ReadTraffic(captured.Text()).framesAsked;
  weston_->Screenshot();
  WindowStepper(*window).SyncWithDisplay();
  EXPECT_EQ(ReadTraffic(captured.Text()).framesAsked, framesAtRest) << "commits at rest";
  app_.reset();
  unsetenv("WAYLAND_DEBUG");
  const Traffic traffic = ReadTraffic(captured.Release());
  RecordProperty("commits", traffic.attaches);
  EXPECT_EQ(traffic.attachedWhileHeld, std::vector<std::string>{});
  EXPECT_EQ(traffic.framesAskedEarly, std::vector<std::string>{});
  // weston gives a buffer back once the next one is shown: without releases the test would
  // judge nothing.
  EXPECT_GT(traffic.releases, 0);
}

// A view that notes each press and release with the buttons held after it.
class ButtonLog : public BView {
 public:
  explicit ButtonLog(BRect frame = BRect(0, 0, 99, 59))
      : BView(frame, "buttons", B_FOLLOW_NONE, 0) {}
  void MouseDown(BPoint) override { Note("down"); }
  void MouseUp(BPoint) override { Note("up"); }

  // The log once it has `count` entries; what it has when the patience runs out first.
  std::vector<std::string> WhenItHas(size_t count,
                                      std::chrono::steady_clock::duration patience = kPatience) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return log_.size() >= count; });
    return log_;
  }

 private:
  void Note(const char* what) {
    uint32 buttons = 0;
    GetMouse(nullptr, &buttons);
    std::lock_guard lock(mutex_);
    log_.push_back(std::string(what) + " " + std::to_string(buttons));
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> log_;
};

// The window of that title once sway manages it, nullopt when the patience ran out first.
std::optional<SwayWindow> ManagedBy(const SwayServer& sway, const std::string& title) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const SwayWindow& managed : sway.Windows()) {
      if (managed.title == title && managed.content.width > 0) return managed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// BTN_LEFT, BTN_RIGHT and BTN_MIDDLE are the primary, secondary and tertiary buttons; a press
// reports its button held, its release none.
TEST_F(WaylandTest, ButtonsArriveAsPrimarySecondaryAndTertiaryWithWhatIsHeld) {
  // Placed in the output's corner, as the program's tests place theirs: where sway centred it by
  // itself, the cursor set to the position its tree reported found no window.
  SwayServer sway({.config = "for_window [title=\"^Buttons$\"] move position 0 0\n"});
  app_ = std::make_unique<BApplication>("application/x-vnd.kestrin-wayland-test");
  auto* view = new ButtonLog;
  auto* window = ShowFixedWindow(BRect(50, 60, 149, 119), "Buttons", view);
  WindowStepper(*window).SyncWithDisplay();
  // Where sway has the window now, the pointer in the middle of its content: a pointer left near
  // an edge falls on the border sway draws when the window is placed again, and a press there
  // starts sway's own move or resize instead of reaching the window.
  const auto pointAtTheWindow = [&sway] {
    const std::optional<SwayWindow> shown = ManagedBy(sway, "Buttons");
    return shown.has_value() &&
           sway.Command("seat - cursor set " +
                        std::to_string(shown->content.x + shown->content.width / 2) + " " +
                        std::to_string(shown->content.y + shown->content.height / 2));
  };
  ASSERT_TRUE(pointAtTheWindow()) << "sway never managed the window";
  struct Press {
    const char* button;  // as sway names it
    const char* held;
  };
  std::vector<std::string> expected;
  for (const Press press : {Press{"button1", "1"}, Press{"button3", "2"}, Press{"button2", "4"}}) {
    SCOPED_TRACE(press.button);
    ASSERT_TRUE(pointAtTheWindow());
    ASSERT_TRUE(sway.Command(std::string("seat - cursor press ") + press.button));
    expected.push_back(std::string("down ") + press.held);
    ASSERT_EQ(view->WhenItHas(expected.size()), expected);
    ASSERT_TRUE(sway.Command(std::string("seat - cursor release ") + press.button));
    expected.push_back("up 0");
    ASSERT_EQ(view->WhenItHas(expected.size()), expected);
  }
  app_.reset();
}

// On weston the title bar is libdecor's, drawn on surfaces of the window's own connection: a
// press there moves or closes the window and is no press on the content. (weston runs in Xvfb
// here, whose pointer becomes its own.) A press and release on the content arrive as ever, and
// the release leaves no button held.
TEST_F(WaylandTest, APressOnTheTitleBarIsNoPressOnTheContent) {
  XvfbServer x;
  setenv("KESTRIN_BACKEND", "wayland", 1);  // Xvfb made it x11; weston alone is for the kit
  WestonServer weston({.xDisplay = x.DisplayName()});
  WestonPointer pointer(x.DisplayName());
  // Ends before the servers, also where an assertion ends the test early.
  std::optional<BApplication> app(std::in_place, "application/x-vnd.kestrin-wayland-test");
  auto* view = new ButtonLog(BRect(0, 0, 299, 59));
  auto* window = ShowFixedWindow(BRect(50, 60, 349, 119), "Buttons", view);
  WindowStepper(*window).SyncWithDisplay();
  int width = 0;
  const std::vector<uint32> store = StoreOf(window, width);
  std::optional<std::pair<int, int>> found;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!found && std::chrono::steady_clock::now() < deadline) {
    const Screenshot shot = weston.Screenshot();
    // Until the shell paints the background, the output can be of the store's colour alone.
    if (std::find(shot.pixels.begin(), shot.pixels.end(), kWestonBackground) == shot.pixels.end()) {
      continue;
    }
    found = FindIn(shot, store, width);
  }
  ASSERT_TRUE(found.has_value()) << "the window never showed";
  const auto [left, top] = *found;
  // The title bar's empty left end, away from its buttons and the title.
  pointer.MoveTo(left + 20, top - 10);
  pointer.Click(Button3);
  pointer.MoveTo(left + 20, top + 20);
  pointer.Click(Button1);
  EXPECT_EQ(view->WhenItHas(2), (std::vector<std::string>{"down 1", "up 0"}));
}

// A view that pulses as often as the kit lets a window's input wait for the pulse (ten times a
// second), and notes of each motion over it whether a pulse came before the drawing the motion
// asked for. A cycle of the window reads input, then pulses, then draws: a motion read only at
// the next pulse shares its cycle with that pulse, one read as it arrives hardly ever does.
class MotionLog : public BView {
 public:
  MotionLog() : BView(BRect(0, 0, 99, 59), "motion", B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED) {}
  void AttachedToWindow() override { Window()->SetPulseRate(100000); }
  void MouseMoved(BPoint, uint32, const BMessage*) override {
    moved_ = true;
    pulsed_ = false;
    Invalidate();
  }
  void Pulse() override { pulsed_ = pulsed_ || moved_; }
  void Draw(BRect) override {
    if (!std::exchange(moved_, false)) return;
    std::lock_guard lock(mutex_);
    withPulse_.push_back(pulsed_);
    changed_.notify_all();
  }

  // Of each motion handled so far, whether its cycle pulsed; waits until there are `count`.
  std::vector<bool> WhenItHas(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return withPulse_.size() >= count; });
    return withPulse_;
  }

 private:
  bool moved_ = false;  // the window's thread alone
  bool pulsed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> withPulse_;
};

// A window that pulses soon reads the compositor's answers at its pulse, but not while the
// pointer is over it: motion there is handled when it arrives. The entry itself may wait for
// the pulse. Ten motions over the window each sharing a cycle with a pulse would be no chance.
TEST_F(WaylandTest, MotionOverAWindowIsHandledWhenItArrivesNotAtThePulse) {
  SwayServer sway({.config = "for_window [title=\"^Motion$\"] move position 0 0\n"});
  std::optional<BApplication> app(std::in_place, "application/x-vnd.kestrin-wayland-test");
  auto* view = new MotionLog;
  auto* window = ShowFixedWindow(BRect(50, 60, 149, 119), "Motion", view);
  WindowStepper(*window).SyncWithDisplay();
  const std::optional<SwayWindow> shown = ManagedBy(sway, "Motion");
  ASSERT_TRUE(shown.has_value()) << "sway never managed the window";
  const auto cursorAt = [&](int x) {
    return sway.Command("seat - cursor set " + std::to_string(shown->content.x + x) + " " +
                        std::to_string(shown->content.y + 30));
  };
  ASSERT_TRUE(cursorAt(10));
  std::vector<bool> withPulse = view->WhenItHas(1);
  ASSERT_FALSE(withPulse.empty()) << "the pointer's entry never arrived";
  for (int motion = 1; motion <= 10; ++motion) {
    const size_t before = withPulse.size();
    ASSERT_TRUE(cursorAt(10 + motion));
    withPulse = view->WhenItHas(before + 1);
    ASSERT_GT(withPulse.size(), before) << "motion " << motion << " never arrived";
    if (!withPulse.back()) break;
  }
  EXPECT_FALSE(withPulse.back()) << "every motion waited for the pulse";
}

// A swatch window on a sway of its own, made fullscreen there: the output's size proposed to a
// window that keeps its own.
class FullscreenOnSway : public ::testing::Test {
 protected:
  void TearDown() override {
    app_.reset();
    unsetenv("KESTRIN_BACKEND");
  }

  void Start(const SwayOptions& options, BView* view) {
    sway_.emplace(options);
    setenv("KESTRIN_BACKEND", "wayland", 1);
    app_.emplace("application/x-vnd.kestrin-wayland-test");
    window_ = ShowFixedWindow(BRect(50, 60, 149, 119), "Swatch", view);
    WindowStepper(*window_).SyncWithDisplay();
    ASSERT_TRUE(ManagedBy(*sway_, "Swatch").has_value()) << "sway never managed the window";
    ASSERT_TRUE(sway_->Command("[title=\"^Swatch$\"] fullscreen enable"));
  }

  // Whether, before the patience ran out, the output showed the colour of the store's top left
  // corner at (x, y) (output pixels, away from the content) once the colour is `wanted`.
  bool BackgroundShows(int x, int y, uint32 wanted) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      int width = 0;
      const uint32 corner = StoreOf(window_, width).front() & 0xFFFFFFu;
      if (corner == wanted && sway_->Screenshot().At(x, y) == corner) return true;
    }
    return false;
  }

  std::optional<SwayServer> sway_;
  std::optional<BApplication> app_;
  BWindow* window_ = nullptr;
};

struct OutputCase {
  const char* name;
  int width;
  int height;
  int awayX;  // a point of the output that the 100 x 60 content does not cover
  int awayY;
};

void PrintTo(const OutputCase& output, std::ostream* os) { *os << output.name; }

class FullscreenOnOutputs : public FullscreenOnSway,
                            public ::testing::WithParamInterface<OutputCase> {};

// The window at rest (nothing of it changes from now on): what the compositor shows beside the
// content is its colour from the background's first frame on, whether the output is larger in
// both directions or in one alone.
TEST_P(FullscreenOnOutputs, AWindowAtRestStandsOnItsOwnColour) {
  const OutputCase& output = GetParam();
  auto* swatch = new Swatch;
  Start({.width = output.width, .height = output.height, .config = {}}, swatch);
  window_->Lock();
  swatch->Paint(rgb_color{20, 120, 220, 255});
  window_->Unlock();
  WindowStepper(*window_).SyncWithDisplay();
  EXPECT_TRUE(BackgroundShows(output.awayX, output.awayY, 0x1478DC))
      << "no background of the content's colour at " << output.awayX << "," << output.awayY;
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullscreenOnOutputs,
                         ::testing::Values(OutputCase{"LargerBothWays", 640, 480, 600, 400},
                                           OutputCase{"WiderOnly", 640, 48, 600, 24},
                                           OutputCase{"TallerOnly", 80, 400, 40, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// One colour all over, a new one every pulse, `pulses` times; then it rests and raises `done`.
class ChangingSwatch : public BView {
 public:
  ChangingSwatch(int pulses, Signal& done)
      : BView(BRect(0, 0, 99, 59), "changing", B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED),
        left_(pulses),
        done_(done) {
    SetViewColor(B_TRANSPARENT_32_BIT);
  }
  static rgb_color ColourOf(int step) {
    return rgb_color{uint8(40 + step * 7 % 200), uint8(step * 13), 200, 255};
  }
  void Draw(BRect update) override {
    SetHighColor(ColourOf(step_));
    FillRect(update);
  }
  void Pulse() override {
    if (left_ == 0) return;
    ++step_;
    Invalidate();
    if (--left_ == 0) {
      Window()->SetPulseRate(0);
      done_.Raise();
    }
  }

 private:
  int step_ = 0;
  int left_;
  Signal& done_;
};

// The content's corner changes colour far faster than sway shows frames: the background takes
// each new colour with the content's next commit rather than committing the content while the
// frame it asked for is still to come, and ends on the last colour once the window rests.
TEST_F(FullscreenOnSway, ABackgroundChangingFasterThanFramesWaitsForTheContentsCommit) {
  constexpr int kPulses = 60;
  setenv("WAYLAND_DEBUG", "client", 1);  // read as each connection is made
  CapturedStderr captured;
  Signal done;
  Start({}, new ChangingSwatch(kPulses, done));
  unsetenv("WAYLAND_DEBUG");
  const auto packed = [](rgb_color c) { return uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue; };
  ASSERT_TRUE(BackgroundShows(700, 500, packed(ChangingSwatch::ColourOf(0))))
      << "the window never stood on its colour";
  window_->Lock();
  window_->SetPulseRate(5000);
  window_->Unlock();
  ASSERT_TRUE(done.Wait());
  WindowStepper(*window_).SyncWithDisplay();
  EXPECT_TRUE(BackgroundShows(700, 500, packed(ChangingSwatch::ColourOf(kPulses))))
      << "the background did not end on the last colour";
  // Read before the window goes: putting it away commits while a frame may be outstanding.
  const Traffic traffic = ReadTraffic(captured.Text());
  app_.reset();
  captured.Release();
  EXPECT_GT(traffic.framesAsked, 2) << "no transcript";
  EXPECT_EQ(traffic.committedWhileFrameAwaited, std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrin::test
