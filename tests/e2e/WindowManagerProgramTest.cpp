// The real program under real X11 window managers, each started once for its suite on an X server
// of the suite's own: KWin, whose focus-stealing prevention refuses a raise without a real time
// and which follows launches by their startup-notification ids, openbox, whose close button
// (wmctrl -c asks the same) must put the settings away, icewm, which offers fullscreen even to
// a window of fixed size, and GNOME's mutter, which puts a window it lets go where its frame was
// and keeps a window whose launch has time 0 below the focused one.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindowGeometry.h"
#include "tests/support/ChildProcess.h"
#include "tests/x11/StartupListener.h"
#include "tests/x11/X11TestSupport.h"
// After GoogleTest (see X11TestSupport.h).
#include <X11/extensions/XTest.h>

namespace kestrin::test {
namespace {

constexpr const char* kMainTitle = "Kestrin";
constexpr const char* kSettingsTitle = "Kestrin Settings";

// An X server with a window manager on it, and a home and runtime directory of their own (which
// the programs the tests start share). The manager is ready once it manages a window: openbox
// names itself on the root window (EWMH's check) before it is, and then drops a window mapped in
// between.
class Desktop {
 public:
  // `onSessionBus`: the manager needs a session bus (mutter), one of its own that starts no
  // services, so that nothing outlives the suite; dbus-run-session runs it.
  explicit Desktop(std::vector<std::string> windowManager, bool onSessionBus = false)
      : onSessionBus_(onSessionBus) {
    if (onSessionBus_) {
      const std::string config = runtime_.Path() + "/session-bus.conf";
      std::ofstream(config) << kSessionBusConfig;
      windowManager.insert(windowManager.begin(),
                           {"dbus-run-session", "--config-file=" + config, "--"});
    }
    manager_ = ChildProcess::Start(windowManager, {.environment = Environment({
                                                       "KWIN_COMPOSE=N",
                                                       "QT_QPA_PLATFORM=xcb",
                                                       "GSETTINGS_BACKEND=memory",
                                                   }),
                                                   .output = Stream::kDiscarded,
                                                   .errors = Stream::kDiscarded,
                                                   .deathSignal = SIGTERM});
    ready_ = ManagesAWindow();
  }
  ~Desktop() {
    // dbus-run-session ends its bus once the program under it ends, but leaves both running
    // when it is itself signalled.
    if (onSessionBus_) {
      for (const pid_t child : ChildrenOf(manager_.Pid())) kill(child, SIGTERM);
      manager_.WaitForExit();
    }
    manager_.Kill(SIGTERM);
  }

  bool Ready() const { return ready_; }
  const std::string& DisplayName() const { return server_.DisplayName(); }

  // The test's environment for a program on this desktop, with `settings` (NAME=value) as well;
  // no launcher's token but those given.
  std::vector<std::string> Environment(std::vector<std::string> settings) const {
    settings.push_back("DISPLAY=" + server_.DisplayName());
    settings.push_back("HOME=" + runtime_.Path());
    settings.push_back("XDG_RUNTIME_DIR=" + runtime_.Path());
    settings.push_back("KESTRIN_BACKEND=x11");
    return EnvironmentWith(settings, {"WAYLAND_DISPLAY", "DESKTOP_STARTUP_ID",
                                      "XDG_ACTIVATION_TOKEN", "DBUS_SESSION_BUS_ADDRESS"});
  }

  // A tool such as wmctrl, run to its end; its exit code.
  int Run(const std::vector<std::string>& command) const {
    ChildProcess tool = ChildProcess::Start(
        command, {.environment = Environment({}), .output = Stream::kDiscarded});
    const std::optional<int> status = tool.WaitForExit();
    return status ? ExitCode(*status) : -1;
  }

 private:
  static constexpr const char* kSessionBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

  // A window of the test's own, mapped until the manager lists it among its clients (or the
  // manager ends first).
  bool ManagesAWindow() {
    XClient x(server_.DisplayName());
    Display* display = x.Get();
    const Window root = DefaultRootWindow(display);
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, probe);
    const bool managed = x.WaitFor([&] {
      if (!manager_.Running()) return true;
      const std::vector<long> clients = x.LongsProperty(root, x.Intern("_NET_CLIENT_LIST"));
      return std::find(clients.begin(), clients.end(), long(probe)) != clients.end();
    });
    XDestroyWindow(display, probe);
    XSync(display, False);
    return managed && manager_.Running();
  }

  XvfbServer server_;
  TemporaryRuntimeDir runtime_;
  bool onSessionBus_;
  ChildProcess manager_;
  bool ready_ = false;
};

::testing::AssertionResult EndedWithZero(ChildProcess& program) {
  const std::optional<int> status = program.WaitForExit();
  if (ExitedWith(status, 0) && program.Stderr().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << DescribeStatus(status) << ": " << program.Stderr();
}

class WindowManagerTest : public ::testing::Test {
 protected:
  static void StartDesktop(const std::vector<std::string>& windowManager) {
    desktop_ = std::make_unique<Desktop>(windowManager);
  }
  static void TearDownTestSuite() { desktop_.reset(); }

  void SetUp() override {
    // A window the manager lists may be gone by the time the test asks about it (the readiness
    // probe, a hidden settings window): such an answer is an error, not the end of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_TRUE(desktop_->Ready()) << "the window manager did not start";
    x_ = std::make_unique<XClient>(desktop_->DisplayName());
  }

  static ChildProcess StartProgram(const std::string& startupId = {}) {
    std::vector<std::string> settings;
    if (!startupId.empty()) settings.push_back("DESKTOP_STARTUP_ID=" + startupId);
    return ChildProcess::Start({KESTRIN_PROGRAM}, {.environment = desktop_->Environment(settings),
                                                   .output = Stream::kDiscarded,
                                                   .errors = Stream::kCaptured});
  }

  // A start while the program runs: it hands over to the running one and ends with 0, silent.
  static ::testing::AssertionResult Relaunch(const std::string& startupId = {}) {
    ChildProcess again = StartProgram(startupId);
    return EndedWithZero(again);
  }

  Window Root() const { return DefaultRootWindow(x_->Get()); }
  std::vector<long> RootList(const char* name) const {
    return x_->LongsProperty(Root(), x_->Intern(name));
  }

  // The managed window of that title once it is on screen; None when it never is.
  Window WaitForClient(const std::string& title) {
    Window found = None;
    x_->WaitFor([&] {
      for (long client : RootList("_NET_CLIENT_LIST")) {
        if (x_->TextProperty(Window(client), XA_WM_NAME) == title && IsOnScreen(Window(client))) {
          found = Window(client);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  bool IsOnScreen(Window window) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(x_->Get(), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }

  // Active, and above the other one in the manager's stacking order (bottom to top).
  bool IsInFront(Window window, Window other) const {
    const std::vector<long> active = RootList("_NET_ACTIVE_WINDOW");
    const std::vector<long> stacking = RootList("_NET_CLIENT_LIST_STACKING");
    const auto at = [&](Window w) { return std::find(stacking.begin(), stacking.end(), long(w)); };
    return !active.empty() && Window(active[0]) == window && at(window) != stacking.end() &&
           at(other) != stacking.end() && at(window) > at(other);
  }

  // The user clicks the window, near its bottom right corner, where no other window is.
  void Click(Window window) {
    const BRect frame = x_->ScreenFrame(window);
    XTestFakeMotionEvent(x_->Get(), -1, int(frame.right) - 10, int(frame.bottom) - 10, CurrentTime);
    XTestFakeButtonEvent(x_->Get(), 1, True, CurrentTime);
    XTestFakeButtonEvent(x_->Get(), 1, False, CurrentTime);
    XSync(x_->Get(), False);
  }

  // The server's time now, as a launcher stamps the id of a launch a click started.
  unsigned long ServerTime() const {
    Display* display = x_->Get();
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window probe = XCreateWindow(display, Root(), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                       CWEventMask, &attributes);
    XChangeProperty(display, probe, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display, probe, PropertyChangeMask, &event);
    XDestroyWindow(display, probe);
    return event.xproperty.time;
  }

  std::string StartupIdNow(const std::string& name) const {
    return "test-" + name + "-" + std::to_string(getpid()) + "_TIME" + std::to_string(ServerTime());
  }

  // A window of this test's process, as a terminal's would be: over both of the program's.
  Window MapAnotherProgramsWindow() {
    Display* display = x_->Get();
    const Window window = XCreateSimpleWindow(display, Root(), 50, 50, 900, 500, 0, 0, 0);
    XStoreName(display, window, kOtherTitle);
    std::string name = "terminal";
    std::string klass = "Terminal";
    XClassHint hint{name.data(), klass.data()};
    XSetClassHint(display, window, &hint);
    const long pid = long(getpid());
    XChangeProperty(display, window, x_->Intern("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
  }

  // The settings put away by their close button (wmctrl -c asks the same) and shown again by
  // the next start: the same window, in front, where it was put away from.
  void CloseAndShowAgain(ChildProcess& first, Window main, Window settings) {
    const BRect before = x_->ScreenFrame(settings);
    ASSERT_EQ(desktop_->Run({"wmctrl", "-F", "-c", kSettingsTitle}), 0);
    EXPECT_TRUE(x_->WaitFor([&] { return !IsOnScreen(settings); }));
    EXPECT_TRUE(first.Running());
    ASSERT_TRUE(Relaunch());
    EXPECT_EQ(WaitForClient(kSettingsTitle), settings);
    EXPECT_TRUE(x_->WaitFor([&] { return IsInFront(settings, main); }));
    BRect after;
    EXPECT_TRUE(x_->WaitFor([&] {
      after = x_->ScreenFrame(settings);
      return after.LeftTop() == before.LeftTop();
    })) << "shown at "
        << after.left << ", " << after.top << ", put away at " << before.left << ", " << before.top;
  }

  // A launcher's word that it started a launch of that id (what GIO's launchers send), as a
  // window manager hears it.
  void AnnounceLaunch(const std::string& id) {
    Display* display = x_->Get();
    const Window sender = XCreateSimpleWindow(display, Root(), 0, 0, 1, 1, 0, 0, 0);
    const std::string message = "new: ID=" + id + " NAME=Kestrin SCREEN=0";
    Atom type = x_->Intern("_NET_STARTUP_INFO_BEGIN");
    for (size_t at = 0; at <= message.size(); at += 20) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = sender;
      event.xclient.message_type = type;
      event.xclient.format = 8;
      const size_t length = std::min<size_t>(20, message.size() + 1 - at);
      std::memcpy(event.xclient.data.b, message.c_str() + at, length);
      XSendEvent(display, Root(), False, PropertyChangeMask, &event);
      type = x_->Intern("_NET_STARTUP_INFO");
    }
    XDestroyWindow(display, sender);
    XSync(display, False);
  }

  static constexpr const char* kOtherTitle = "Another Program";

  static std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<XClient> x_;
};

std::unique_ptr<Desktop> WindowManagerTest::desktop_;

class OnKWin : public WindowManagerTest {
 protected:
  static void SetUpTestSuite() { StartDesktop({"kwin_x11"}); }

  // Graph and settings on screen, the user then at work in another program (KWin lets windows
  // of one program pass the focus among them freely): the settings are behind its window.
  void OpenSettingsThenTurnToAnotherProgram(ChildProcess& first,
                                            const std::string& settingsId = {}) {
    ASSERT_TRUE(first.Started());
    main_ = WaitForClient(kMainTitle);
    ASSERT_NE(main_, None) << "the graph window never showed";
    ASSERT_TRUE(Relaunch(settingsId));
    settings_ = WaitForClient(kSettingsTitle);
    ASSERT_NE(settings_, None) << "the settings never showed";
    other_ = MapAnotherProgramsWindow();
    ASSERT_NE(WaitForClient(kOtherTitle), None);
    Click(other_);
    ASSERT_TRUE(x_->WaitFor([&] { return IsInFront(other_, settings_); }))
        << "the click did not bring the other program forward";
  }

  void CloseTheGraph(ChildProcess& first) {
    x_->SendDeleteWindow(main_);
    EXPECT_TRUE(EndedWithZero(first));
  }

  Window main_ = None;
  Window settings_ = None;
  Window other_ = None;
};

bool Offers(const std::vector<long>& actions, Atom action) {
  return std::find(actions.begin(), actions.end(), long(action)) != actions.end();
}

// A start from a terminal (no launch to follow): the raise carries the server's time. KWin
// honours the size hints: neither window offers to grow.
TEST_F(OnKWin, AThirdStartBringsTheSettingsToTheFront) {
  ChildProcess first = StartProgram();
  OpenSettingsThenTurnToAnotherProgram(first);
  for (const Window window : {main_, settings_}) {
    const std::vector<long> actions =
        x_->LongsProperty(window, x_->Intern("_NET_WM_ALLOWED_ACTIONS"));
    EXPECT_TRUE(Offers(actions, x_->Intern("_NET_WM_ACTION_CLOSE")));
    for (const char* growth : {"_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                               "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}) {
      EXPECT_FALSE(Offers(actions, x_->Intern(growth))) << growth;
    }
  }
  ASSERT_TRUE(Relaunch());
  EXPECT_TRUE(x_->WaitFor([&] { return IsInFront(settings_, other_); }))
      << "KWin did not bring the settings forward";
  CloseTheGraph(first);
}

// Every start from a launcher gets its launch ended, by the window it maps or the one it raises;
// the window it maps carries its id.
TEST_F(OnKWin, LaunchesAreEndedAndTheirTimeBringsTheSettingsToTheFront) {
  StartupListener launcher(desktop_->DisplayName());
  const std::string firstId = StartupIdNow("first");
  ChildProcess first = StartProgram(firstId);
  const std::string secondId = StartupIdNow("second");
  OpenSettingsThenTurnToAnotherProgram(first, secondId);
  EXPECT_EQ(x_->TextProperty(main_, x_->Intern("_NET_STARTUP_ID")), firstId);
  EXPECT_EQ(x_->TextProperty(settings_, x_->Intern("_NET_STARTUP_ID")), secondId);
  EXPECT_TRUE(launcher.HeardRemoveOf(firstId));
  EXPECT_TRUE(launcher.HeardRemoveOf(secondId));

  const std::string thirdId = StartupIdNow("third");
  ASSERT_TRUE(Relaunch(thirdId));
  EXPECT_TRUE(launcher.HeardRemoveOf(thirdId)) << "the raise did not end its launch";
  EXPECT_TRUE(x_->WaitFor([&] { return IsInFront(settings_, other_); }))
      << "KWin did not bring the settings forward";
  CloseTheGraph(first);
}

// A launch's time that is no time of the server's (a launcher's 0, or a clock of its own such as
// Unix seconds, later than the server's now) is not used: the raise carries the server's time
// instead, and the settings come to the front with the focus as from a terminal.
TEST_F(OnKWin, LaunchTimesThatAreNoServerTimeStillBringTheSettingsToTheFront) {
  ChildProcess first = StartProgram();
  OpenSettingsThenTurnToAnotherProgram(first);
  const std::string unixSeconds = std::to_string(std::time(nullptr));
  for (const std::string& time : {std::string("0"), unixSeconds}) {
    SCOPED_TRACE("_TIME" + time);
    Click(other_);
    ASSERT_TRUE(x_->WaitFor([&] { return IsInFront(other_, settings_); }));
    ASSERT_TRUE(Relaunch("test-odd-time-" + std::to_string(getpid()) + "_TIME" + time));
    EXPECT_TRUE(x_->WaitFor([&] { return IsInFront(settings_, other_); }))
        << "KWin did not bring the settings forward";
  }
  CloseTheGraph(first);
}

class OnOpenbox : public WindowManagerTest {
 protected:
  static void SetUpTestSuite() { StartDesktop({"openbox"}); }
};

// The settings offer close; closing them hides them with all they hold, and the next start shows
// the same window again, in front, where it was. Closing the graph window still ends the program.
TEST_F(OnOpenbox, AClosedSettingsWindowComesBackWithTheNextStart) {
  ChildProcess first = StartProgram();
  ASSERT_TRUE(first.Started());
  const Window main = WaitForClient(kMainTitle);
  ASSERT_NE(main, None);
  ASSERT_TRUE(Relaunch());
  const Window settings = WaitForClient(kSettingsTitle);
  ASSERT_NE(settings, None);
  EXPECT_TRUE(Offers(x_->LongsProperty(settings, x_->Intern("_NET_WM_ALLOWED_ACTIONS")),
                     x_->Intern("_NET_WM_ACTION_CLOSE")));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CloseAndShowAgain(first, main, settings);
  }

  ASSERT_EQ(desktop_->Run({"wmctrl", "-F", "-c", kMainTitle}), 0);
  EXPECT_TRUE(EndedWithZero(first));
}

// Every id the startup-notification protocol allows (spaces, UTF-8, quotes, several kilobytes)
// is carried by the window it maps (_NET_STARTUP_ID) and ended by a "remove" the launcher reads
// back as it gave it: on a first start, on a relaunch that opens the settings, and on one that
// raises them. An id no message should carry (control characters, over 4 KB) is dropped: the
// windows still open, carrying none.
TEST_F(OnOpenbox, EveryIdTheProtocolAllowsIsCarriedAndEndedOnAFirstStartAndARelaunch) {
  struct Case {
    const char* what;
    std::string text;   // each start's id: its name, the test's pid, then this
    size_t length = 0;  // and as many x's in front as make it this long, where given
    bool taken = true;
  };
  const Case cases[] = {
      {"a space", " launch_TIME100"},
      {"UTF-8", "-h\xc3\xa9llo_TIME100"},
      {"256 bytes", "_TIME100", 256},
      {"quotes and a backslash", " say \"hi\" \\_TIME100"},
      {"4 KB", "_TIME100", 4096},
      {"over 4 KB", "_TIME100", 4097, false},
      {"a tab", "\ttab_TIME100", 0, false},
  };
  const Atom startupId = x_->Intern("_NET_STARTUP_ID");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto id = [&](const std::string& name) {
      const std::string given = name + std::to_string(getpid()) + c.text;
      return std::string(std::max(c.length, given.size()) - given.size(), 'x') + given;
    };
    StartupListener launcher(desktop_->DisplayName());
    ChildProcess first = StartProgram(id("first"));
    ASSERT_TRUE(first.Started());
    const Window main = WaitForClient(kMainTitle);
    ASSERT_NE(main, None);
    ASSERT_TRUE(Relaunch(id("second")));
    const Window settings = WaitForClient(kSettingsTitle);
    ASSERT_NE(settings, None);
    if (c.taken) {
      EXPECT_EQ(x_->TextProperty(main, startupId), id("first"));
      EXPECT_EQ(x_->TextProperty(settings, startupId), id("second"));
      ASSERT_TRUE(launcher.HeardRemoveOf(id("first"))) << "the first start's map";
      ASSERT_TRUE(launcher.HeardRemoveOf(id("second"))) << "the relaunch's map";
      ASSERT_TRUE(Relaunch(id("third")));
      ASSERT_TRUE(launcher.HeardRemoveOf(id("third"))) << "the relaunch's raise";
    } else {
      EXPECT_EQ(x_->TextProperty(main, startupId), "");
      EXPECT_EQ(x_->TextProperty(settings, startupId), "");
    }
    x_->SendDeleteWindow(main);
    EXPECT_TRUE(EndedWithZero(first));
  }
}

// Shown again without a launch, the settings carry no id of an earlier one (whose time would be
// taken for this showing's), and a window mapped without one ends no launch: no "remove" with an
// empty id, which a launcher would take for a launch of its own. A last launch, raising the
// settings, marks where the launcher has heard all there was.
TEST_F(OnOpenbox, AWindowShownWithoutAnIdCarriesNoneAndEndsNoLaunch) {
  StartupListener launcher(desktop_->DisplayName());
  const std::string pid = std::to_string(getpid());
  ChildProcess first = StartProgram();
  ASSERT_TRUE(first.Started());
  const Window main = WaitForClient(kMainTitle);
  ASSERT_NE(main, None);
  const std::string launch = "shown-by-a-launch-" + pid + "_TIME100";
  ASSERT_TRUE(Relaunch(launch));
  const Window settings = WaitForClient(kSettingsTitle);
  ASSERT_NE(settings, None);
  const Atom startupId = x_->Intern("_NET_STARTUP_ID");
  EXPECT_EQ(x_->TextProperty(settings, startupId), launch);

  x_->SendDeleteWindow(settings);
  ASSERT_TRUE(x_->WaitFor([&] { return !IsOnScreen(settings); }));
  ASSERT_TRUE(Relaunch());
  ASSERT_EQ(WaitForClient(kSettingsTitle), settings);
  EXPECT_EQ(x_->TextProperty(settings, startupId), "") << "the earlier launch's id stayed";

  const std::string last = "the-last-launch-" + pid + "_TIME100";
  ASSERT_TRUE(Relaunch(last));
  std::vector<std::string> ended;
  for (const StartupMessage& message : launcher.HeardUntilRemoveOf(last)) {
    ended.push_back(message.type + " " +
                    (message.keys.contains("ID") ? message.keys.at("ID") : "(no ID)"));
  }
  EXPECT_EQ(ended, (std::vector<std::string>{"remove " + launch, "remove " + last}));
  x_->SendDeleteWindow(main);
  EXPECT_TRUE(EndedWithZero(first));
}

// A launch that shows the put-away settings asks for their activation with its own time, as one
// that raises them while they show does: a fresh server time would pass the window manager's
// check against focus stealing that the launch's time is there for. The launch's time is spent
// on it: a later start from a terminal (no launch) raises with a time of its own, whether the
// launch had shown the settings again or opened them first.
TEST_F(OnOpenbox, ALaunchShowingThePutAwaySettingsAsksForThemWithItsTime) {
  StartupListener launcher(desktop_->DisplayName());
  const std::string pid = std::to_string(getpid());
  // Real times of the server's, earlier than its now, as a launcher's click gives them.
  const auto earlierLaunch = [&](const char* name, unsigned long& time) {
    time = ServerTime() - 500;
    return std::string(name) + "-" + pid + "_TIME" + std::to_string(time);
  };
  ChildProcess first = StartProgram();
  ASSERT_TRUE(first.Started());
  ASSERT_NE(WaitForClient(kMainTitle), None);
  unsigned long opening = 0;
  ASSERT_TRUE(Relaunch(earlierLaunch("opening", opening)));
  const Window settings = WaitForClient(kSettingsTitle);
  ASSERT_NE(settings, None);
  ASSERT_TRUE(Relaunch());
  const std::optional<uint32_t> fromATerminal = launcher.NextActivationOf(settings);
  ASSERT_TRUE(fromATerminal.has_value());
  EXPECT_GT(*fromATerminal, opening) << "the opening launch's time was used again";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    x_->SendDeleteWindow(settings);
    ASSERT_TRUE(x_->WaitFor([&] { return !IsOnScreen(settings); }));
    unsigned long launchTime = 0;
    ASSERT_TRUE(Relaunch(earlierLaunch("showing-again", launchTime)));
    EXPECT_EQ(launcher.NextActivationOf(settings), std::optional<uint32_t>(uint32_t(launchTime)));
    ASSERT_TRUE(Relaunch());
    const std::optional<uint32_t> later = launcher.NextActivationOf(settings);
    ASSERT_TRUE(later.has_value());
    EXPECT_GT(*later, launchTime) << "the launch's time was used again";
  }
  x_->SendDeleteWindow(WaitForClient(kMainTitle));
  EXPECT_TRUE(EndedWithZero(first));
}

class OnIcewm : public WindowManagerTest {
 protected:
  static void SetUpTestSuite() { StartDesktop({"icewm"}); }
};

// Made fullscreen, the graph window keeps its content at its own size at the top left, and the
// rest of the screen shows the label strip's colour rather than black.
TEST_F(OnIcewm, AFullscreenGraphWindowShowsTheStripsColourBeyondItsContent) {
  constexpr uint32 kStripPixel = 0x00FFCB00;
  constexpr int kWidth = main_window::kContentWidth;
  constexpr int kHeight = main_window::kHeight;
  ChildProcess first = StartProgram();
  ASSERT_TRUE(first.Started());
  const Window main = WaitForClient(kMainTitle);
  ASSERT_NE(main, None);
  ASSERT_EQ(desktop_->Run({"wmctrl", "-F", "-r", kMainTitle, "-b", "add,fullscreen"}), 0);
  BRect frame;
  ASSERT_TRUE(x_->WaitFor([&] {
    frame = x_->ScreenFrame(main);
    return frame.IntegerWidth() + 1 > kWidth && frame.IntegerHeight() + 1 > kHeight;
  })) << "icewm did not make the window larger";
  const int width = frame.IntegerWidth() + 1;
  const int height = frame.IntegerHeight() + 1;
  std::vector<uint32> pixels;
  const auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
  EXPECT_TRUE(x_->WaitFor([&] {
    pixels = x_->ReadPixels(main, width, height);
    return pixels.size() == size_t(width) * size_t(height) && at(0, 0) == kStripPixel &&
           at(kWidth, 0) == kStripPixel && at(0, kHeight) == kStripPixel &&
           at(width - 1, height - 1) == kStripPixel && at(kWidth - 1, kHeight - 1) != kStripPixel;
  })) << "beyond the content: "
      << std::hex << at(kWidth, 0) << " " << at(width - 1, height - 1);
  ASSERT_EQ(desktop_->Run({"wmctrl", "-F", "-c", kMainTitle}), 0);
  EXPECT_TRUE(EndedWithZero(first));
}


// mutter as GNOME runs it on X11 (gnome-shell --x11 is mutter with the shell's panels), on a
// session bus of its own. Skipped where it cannot start.
class OnMutter : public WindowManagerTest {
 protected:
  static void SetUpTestSuite() {
    desktop_ = std::make_unique<Desktop>(std::vector<std::string>{"mutter", "--x11"},
                                         /*onSessionBus=*/true);
  }
  void SetUp() override {
    if (!desktop_->Ready())
      GTEST_SKIP() << "mutter --x11 did not start (are mutter and dbus installed?)";
    WindowManagerTest::SetUp();
  }

  void OpenGraphAndSettings(ChildProcess& first) {
    ASSERT_TRUE(first.Started());
    main_ = WaitForClient(kMainTitle);
    ASSERT_NE(main_, None) << "the graph window never showed";
    ASSERT_TRUE(Relaunch());
    settings_ = WaitForClient(kSettingsTitle);
    ASSERT_NE(settings_, None) << "the settings never showed";
  }

  void CloseTheGraph(ChildProcess& first) {
    ASSERT_EQ(desktop_->Run({"wmctrl", "-F", "-c", kMainTitle}), 0);
    EXPECT_TRUE(EndedWithZero(first));
  }

  Window main_ = None;
  Window settings_ = None;
};

// mutter lets a withdrawn window go where its frame was: the content, placed by its gravity,
// would come back higher by the title bar each time.
TEST_F(OnMutter, ClosedSettingsComeBackWhereTheyWere) {
  ChildProcess first = StartProgram();
  OpenGraphAndSettings(first);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CloseAndShowAgain(first, main_, settings_);
  }
  CloseTheGraph(first);
}

// A launcher that knows no time stamps its launch 0, which mutter takes as "do not focus" and
// stacks the window below the focused one as it shows: the settings must still come to the
// front, over the window the user was in.
TEST_F(OnMutter, PutAwaySettingsLaunchedWithTimeZeroComeToTheFront) {
  ChildProcess first = StartProgram();
  OpenGraphAndSettings(first);
  ASSERT_EQ(desktop_->Run({"wmctrl", "-F", "-c", kSettingsTitle}), 0);
  ASSERT_TRUE(x_->WaitFor([&] { return !IsOnScreen(settings_); }));
  const Window other = MapAnotherProgramsWindow();
  ASSERT_NE(WaitForClient(kOtherTitle), None);
  Click(other);
  ASSERT_TRUE(x_->WaitFor([&] { return IsInFront(other, main_); }));

  const std::string id = "test-time0-" + std::to_string(getpid()) + "_TIME0";
  AnnounceLaunch(id);
  ASSERT_TRUE(Relaunch(id));
  ASSERT_EQ(WaitForClient(kSettingsTitle), settings_);
  EXPECT_TRUE(x_->WaitFor([&] { return IsInFront(settings_, other); }))
      << "the settings stayed behind the other program's window";
  XDestroyWindow(x_->Get(), other);
  CloseTheGraph(first);
}

}  // namespace
}  // namespace kestrin::test
