// Windows and views as the program builds them: geometry, attaching, closing and mouse input.

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/MainWindowGeometry.h"
#include "platform/private/LauncherToken.h"
#include "tests/kit/KitTestSupport.h"

namespace kestrin::test {
namespace {

// The main window's sizes: the graph's, then the strip added left of it.
TEST_F(HeadlessTest, ResizingKeepsTheTopLeftCornerWithInclusiveArithmetic) {
  using namespace main_window;
  // BRect edges are inclusive, so a view n pixels wide spans 0 to n - 1 and its Width() is n - 1.
  // ResizeTo takes that same span, not a pixel count.
  const BRect graphBounds(0, 0, kGraphWidth - 1, kHeight - 1);
  // The window starts as a single pixel at the final corner, so the later check against kFrame
  // fails if either resize shifts the top left.
  BWindow* window = MakeWindow(BRect(kLeft, kTop, kLeft, kTop));
  auto* view = new BView(BRect(0, 0, 0, 0), "v", B_FOLLOW_NONE, 0);
  view->ResizeTo(kGraphWidth - 1, kHeight - 1);
  EXPECT_EQ(view->Bounds(), graphBounds);
  window->ResizeTo(view->Bounds().Width(), view->Bounds().Height());
  // A delta is a plain pixel count and needs no minus one: (kGraphWidth - 1) + kStripWidth has to
  // come out as kContentWidth - 1.
  window->ResizeBy(kStripWidth, 0);
  // Moving changes the view's frame inside its parent but not its own coordinates, which is why
  // Bounds() is still expected to start at 0,0 below.
  view->MoveBy(kGraphLeft, 0);
  window->AddChild(view);
  EXPECT_EQ(window->Frame(), kFrame);
  EXPECT_EQ(window->Bounds(), BRect(0, 0, kContentWidth - 1, kHeight - 1));
  EXPECT_EQ(view->Frame(), kGraphFrame);
  EXPECT_EQ(view->Bounds(), graphBounds);
  ShowAndDraw(window);
  EXPECT_EQ(display_.ScreenFrame(window), kFrame);
}

TEST_F(HeadlessTest, AttachedToWindowRunsOnTheAddingThreadForTheWholeSubtree) {
  struct Probe : BView {
    Probe() : BView(BRect(0, 0, 9, 9), "probe", B_FOLLOW_NONE, 0) {}
    void AttachedToWindow() override {
      thread = std::this_thread::get_id();
      window = Window();
      // Setting the rate from inside the hook shows that the window can already be used there. The
      // value is read back at the end of the test.
      if (window != nullptr) window->SetPulseRate(100000);
    }
    // A default id matches no running thread, so the comparison below also fails if the hook never
    // ran.
    std::thread::id thread;
    BWindow* window = nullptr;
  };
  BWindow* window = MakeWindow(BRect(0, 0, 19, 19));
  auto* parent = new Probe;
  auto* child = new Probe;
  parent->AddChild(child);
  EXPECT_EQ(child->window, nullptr);  // not in a window yet
  // The results are read straight after this call with no waiting, so the hooks must have run for
  // parent and child before AddChild returns.
  window->AddChild(parent);
  EXPECT_EQ(parent->thread, std::this_thread::get_id());
  EXPECT_EQ(child->window, window);
  EXPECT_EQ(parent->Window(), window);
  EXPECT_EQ(parent->Looper(), window);
  // A window is not a view: a top-level view has a Window() but a null Parent().
  EXPECT_EQ(parent->Parent(), nullptr);
  EXPECT_EQ(child->Parent(), parent);
  EXPECT_EQ(window->PulseRate(), 100000);
}

TEST_F(HeadlessTest, ClosingQuitsTheApplicationOnlyWithQuitOnWindowClose) {
  // This window carries the quit flag as well, so the test covers a refused close, which must
  // leave the window mapped.
  BWindow* stays = MakeWindow(BRect(0, 0, 9, 9), B_NOT_CLOSABLE | B_QUIT_ON_WINDOW_CLOSE);
  BWindow* quits = MakeWindow(BRect(20, 0, 29, 9), B_QUIT_ON_WINDOW_CLOSE);
  ShowAndDraw(stays);
  ShowAndDraw(quits);

  display_.Close(stays);
  EXPECT_TRUE(display_.IsMapped(stays));
  display_.Close(quits);
  EXPECT_FALSE(display_.IsMapped(quits));
  application_.Run();  // returns: the close asked the application to quit
  // The count includes the window that refused to close: quitting the application removes that one
  // too.
  EXPECT_EQ(application_.CountWindows(), 0);
}

TEST_F(HeadlessTest, ClosingAnOrdinaryWindowEndsOnlyThatWindow) {
  BWindow* window = MakeWindow(BRect(0, 0, 9, 9));
  // The flag belongs to the window that is closed. Closing its neighbour must leave this one on
  // screen.
  BWindow* other = MakeWindow(BRect(0, 0, 9, 9), B_QUIT_ON_WINDOW_CLOSE);
  ShowAndDraw(window);
  ShowAndDraw(other);
  display_.Close(window);
  EXPECT_FALSE(display_.IsMapped(window));
  EXPECT_TRUE(display_.IsMapped(other));
  EXPECT_EQ(window->PostMessage(uint32(1)), B_ERROR);  // it takes no more messages
}

TEST_F(HeadlessTest, ActivateReachesTheScreenAndHideShowNest) {
  BWindow* window = MakeWindow(BRect(0, 0, 9, 9));
  ShowAndDraw(window);
  window->Activate();
  // An exact count of one also checks that showing the window did not count as an activation.
  EXPECT_EQ(display_.ActivateCount(window), 1);
  window->Hide();
  EXPECT_TRUE(window->IsHidden());
  EXPECT_FALSE(display_.IsMapped(window));
  window->Show();
  EXPECT_TRUE(display_.IsMapped(window));
}

// A launcher's tokens are for this process alone: the application takes both out of the
// environment, where programs started from here would find them, and hands its display the one
// it uses (this display, as Wayland's, takes the startup id where no activation token was set).
// A variable that holds no usable token is dropped.
TEST(LauncherTokenTest, TheApplicationTakesThemOutOfTheEnvironmentForItsDisplay) {
  const std::string tooLong(kestrin::instance::kMaxActivationTokenLength + 1, 'x');
  const std::string longest(kestrin::instance::kMaxActivationTokenLength, 'x');
  struct Case {
    const char* activation;
    const char* startupId;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"launcher-1_TIME1", nullptr, {"launcher-1_TIME1"}},
      {nullptr, "kwin-2-host_TIME77", {"kwin-2-host_TIME77"}},
      {"activation", "startup_TIME5", {"activation"}},
      {nullptr, nullptr, {}},
      {nullptr, "has space", {}},
      {nullptr, tooLong.c_str(), {}},
      {nullptr, longest.c_str(), {longest}},
      {"", "del\x7f", {}},
      {"tab\tinside", "startup_TIME5", {"startup_TIME5"}},
  };
  for (const Case& c : cases) {
    for (const auto& [name, value] :
         {std::pair{"XDG_ACTIVATION_TOKEN", c.activation}, {"DESKTOP_STARTUP_ID", c.startupId}}) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    HeadlessDisplay display;
    BApplication application("application/x-vnd.kestrin-test");
    EXPECT_EQ(getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    EXPECT_EQ(getenv("DESKTOP_STARTUP_ID"), nullptr);
    EXPECT_EQ(display.ActivationTokensOffered(), c.offered)
        << (c.activation ? c.activation : "-") << " " << (c.startupId ? c.startupId : "-");
  }
}

// An X11 launcher's id may be any text the startup-notification protocol allows, up to 4 KB of
// UTF-8 (spaces and all): it is taken as it is. Text no message should carry (control
// characters, no UTF-8) is dropped.
TEST(LauncherTokenTest, AStartupIdIsAnyTextTheProtocolAllows) {
  const std::string longest(kestrin::kMaxStartupIdLength, 'x');
  const std::pair<std::string, bool> cases[] = {
      {"launch 1_TIME100", true},
      {"h\xc3\xa9llo-1_TIME100", true},
      {std::string(256, 'x'), true},
      {longest, true},
      {longest + "x", false},
      {"quote\"and\\backslash_TIME1", true},
      {"tab\t1_TIME100", false},
      {"line\n1_TIME100", false},
      {"del\x7f_TIME100", false},
      {"nel\xc2\x85_TIME100", false},
      {"latin\xe9_TIME100", false},
  };
  for (const auto& [id, kept] : cases) {
    setenv("DESKTOP_STARTUP_ID", id.c_str(), 1);
    unsetenv("XDG_ACTIVATION_TOKEN");
    const kestrin::LauncherTokens tokens = kestrin::TakeLauncherTokens();
    EXPECT_EQ(getenv("DESKTOP_STARTUP_ID"), nullptr);
    EXPECT_EQ(tokens.startupId, kept ? id : "") << id.substr(0, 20);
  }
}

TEST(LauncherTokenTest, TheLaunchTimeIsTheNumberAfterTime) {
  // The last marker counts, so a_TIME1_TIME22 gives 22, and reading stops at the first non-digit,
  // so 12junk gives 12. 4294967295 is the largest value accepted; one more gives 0, as does a
  // missing number.
  const std::pair<const char*, unsigned long> cases[] = {
      {"kwin-1234-host-5_TIME98765", 98765},
      {"gnome-shell/app/1-0-host_TIME4294967295", 4294967295},
      {"a_TIME1_TIME22", 22},
      {"no-time-here", 0},
      {"_TIME", 0},
      {"x_TIMEabc", 0},
      {"x_TIME4294967296", 0},
      {"x_TIME12junk", 12},
  };
  for (const auto& [id, time] : cases) EXPECT_EQ(kestrin::LaunchTimeOf(id), time) << id;
}

// A launch's time is used only where it is one of the server's, no later than its time now.
TEST(LauncherTokenTest, TheActivationTimeIsTheLaunchsWhereItIsAnEarlierServerTime) {
  struct Case {
    unsigned long launch;
    uint32_t now;
    uint32_t used;
  };
  const Case cases[] = {
      {5000, 9000, 5000},              // an earlier server time
      {9000, 9000, 9000},              // now itself
      {0, 9000, 9000},                 // no launch time
      {9001, 9000, 9000},              // later than now: not the server's clock
      {1767225600, 9000, 9000},        // Unix seconds on a server up for a few seconds
      {4294967000u, 200, 4294967000u}, // just before the server's clock wrapped
      {4294967296ul, 9000, 9000},      // wider than X11's 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kestrin::ActivationTimeFor(c.launch, c.now), c.used) << c.launch << " at " << c.now;
  }
}

// Two views side by side; what each of them was told, in order.
class MouseTest : public HeadlessTest {
 protected:
  // All recorders append to one log held by reference, which keeps the order of calls across
  // different views.
  struct Recorder : BView {
    Recorder(BRect frame, std::vector<std::string>& log, const char* name)
        : BView(frame, name, B_FOLLOW_NONE, 0), log(log) {}
    void MouseDown(BPoint p) override { Note("down", p); }
    void MouseUp(BPoint p) override { Note("up", p); }
    void MouseMoved(BPoint p, uint32 transit, const BMessage*) override {
      // The transit code is used directly as an index, so the names must stay in the order of the
      // kit's constants, from B_ENTERED_VIEW at 0 to B_OUTSIDE_VIEW at 3.
      static const char* names[] = {"entered", "inside", "exited", "outside"};
      Note(names[transit], p);
    }
    void Note(const char* what, BPoint p) {
      log.push_back(std::string(Name()) + " " + what + " " + std::to_string(int(p.x)) + "," +
                    std::to_string(int(p.y)));
    }
    std::vector<std::string>& log;
  };

  void SetUp() override {
    // Columns 10 to 19 belong to no view; a lies to their left and b to their right.
    window_ = MakeWindow(BRect(0, 0, 39, 9));
    window_->AddChild(new Recorder(BRect(0, 0, 9, 9), log_, "a"));
    auto* b = new Recorder(BRect(20, 0, 39, 9), log_, "b");
    b->AddChild(new Recorder(BRect(10, 0, 19, 9), log_, "c"));  // window x 30-39
    window_->AddChild(b);
    ShowAndDraw(window_);
  }

  BWindow* window_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(MouseTest, ThePressedViewKeepsThePointerUntilRelease) {
  display_.MouseMoved(window_, BPoint(2, 3));
  display_.MouseDown(window_, BPoint(3, 3));
  display_.MouseMoved(window_, BPoint(25, 4));  // over b, but a holds the pointer
  display_.MouseMoved(window_, BPoint(5, 5));
  // The release goes to a although the pointer is over b. It logs no exit by itself: a's exit and
  // b's entry both come with the next move, where window x 26 is 26 - 20 = 6 in b.
  display_.MouseUp(window_, BPoint(25, 5));
  display_.MouseMoved(window_, BPoint(26, 5));
  display_.MouseMoved(window_, BPoint(33, 5));  // into c, on top of b
  // Leaving the window is reported as the point -1,-1, which in c's coordinates is -1 - 30 = -31
  // across and -1 down.
  display_.MouseExited(window_);
  EXPECT_EQ(log_, (std::vector<std::string>{"a entered 2,3", "a down 3,3", "a exited 25,4",
                                            "a entered 5,5", "a up 25,5", "a exited 26,5",
                                            "b entered 6,5", "b exited 13,5", "c entered 3,5",
                                            "c exited -31,-1"}));
  // Starting from a nonzero value proves that GetMouse wrote the zero.
  uint32 buttons = 1;
  BPoint where;
  window_->ChildAt(0)->GetMouse(&where, &buttons);
  EXPECT_EQ(buttons, 0u);
}

TEST_F(MouseTest, ViewsRemovedWhileHoldingThePointerAreForgotten) {
  display_.MouseDown(window_, BPoint(3, 3));
  BView* a = window_->ChildAt(0);
  // Removal hands the view back to the caller, so the test deletes it, and only once it is
  // detached.
  ASSERT_TRUE(window_->RemoveChild(a));
  delete a;
  // The point lies where the deleted view was. If the window still remembered it as the pressed
  // view, this move or the release would call into freed memory.
  display_.MouseMoved(window_, BPoint(4, 4));
  display_.MouseUp(window_, BPoint(4, 4));
  EXPECT_EQ(log_, (std::vector<std::string>{"a down 3,3"}));
}

}  // namespace
}  // namespace kestrin::test
