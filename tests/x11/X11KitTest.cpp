// The kit on a real X server (Xvfb, started by each test): windows as the window manager sees
// them, pixels as the server shows them on 16-, 24- and 30-bit screens, closing, pings, input,
// and the server going away.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/MainWindowGeometry.h"
#include "platform/Application.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "platform/private/SurfaceSync.h"
#include "platform/private/WindowRegistry.h"
#include "platform/private/WindowThread.h"
#include "platform/testing/WindowStepper.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11TestSeams.h"
#include "tests/support/AbandonedWindowsFail.h"
#include "tests/support/PatternScroller.h"
#include "tests/support/Signal.h"
#include "tests/support/WindowStore.h"
#include "tests/x11/X11TestSupport.h"
// After GoogleTest (see X11TestSupport.h).
#include <X11/extensions/XTest.h>

namespace kestrin::test {
namespace {

using Scroller = PatternScroller;

constexpr uint32 kMainFlags =
    B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS | B_QUIT_ON_WINDOW_CLOSE;
constexpr uint32 kSettingsFlags =
    B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS;

// Equal pixel for pixel, each channel within `tolerance` (what a screen of fewer bits a channel
// keeps); otherwise says how many differ and where.
::testing::AssertionResult SamePixels(const std::vector<uint32>& shown,
                                      const std::vector<uint32>& store, int width,
                                      int tolerance = 0) {
  if (shown.size() != store.size()) {
    return ::testing::AssertionFailure()
           << shown.size() << " pixels shown, " << store.size() << " in the store";
  }
  const auto near = [tolerance](uint32 a, uint32 b) {
    for (int shift : {16, 8, 0}) {
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    }
    return true;
  };
  int differing = 0, left = width, right = -1, top = -1, bottom = -1;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (near(shown[i], store[i])) continue;
    const int x = int(i) % width, y = int(i) / width;
    ++differing;
    left = std::min(left, x);
    right = std::max(right, x);
    if (top < 0) top = y;
    bottom = y;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, within (" << left << ", "
                                       << top << ")-(" << right << ", " << bottom << ")";
}

uint32 Word(rgb_color c) { return (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue; }

// Each pulse moves by one column twice, so the server carries out a copy before the exposure of
// the one before it has been read.
Scroller* TwoStepScroller(BRect frame, int pulses, Signal& done) {
  return new Scroller(frame, {.interval = 1000, .pulses = pulses, .stepsPerPulse = 2}, done);
}

class X11Test : public ::testing::Test {
 protected:
  void StartServer(int depth = 24) {
    server_ = std::make_unique<XvfbServer>(XvfbServer::Options{.depth = depth});
    setenv("DISPLAY", server_->DisplayName().c_str(), 1);
    client_ = std::make_unique<XClient>(server_->DisplayName());
  }

  void TearDown() override {
    app_.reset();
    client_.reset();
    server_.reset();
  }

  BApplication& App() {
    if (app_ == nullptr)
      app_ = std::make_unique<BApplication>("application/x-vnd.kestrin-x11-test");
    return *app_;
  }

  BWindow* MakeWindow(BRect frame, const char* title, uint32 flags) {
    App();
    return new BWindow(frame, title, B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, flags);
  }

  TemporaryRuntimeDir runtime_;  // the application's single-instance endpoint stays private
  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<XClient> client_;
  std::unique_ptr<BApplication> app_;
};

TEST_F(X11Test, AWindowMapsAtItsPlaceWithItsTitleClassAndHints) {
  StartServer();
  BWindow* main = MakeWindow(main_window::kFrame, "Kestrin", kMainFlags);
  BWindow* settings = MakeWindow(BRect(100, 100, 399, 399), "Kestrin Settings ✓", kSettingsFlags);
  main->Show();
  const Window id = client_->WaitForMap("Kestrin");
  settings->Show();
  const Window settingsId = client_->WaitForMap("Kestrin Settings ?");
  ASSERT_NE(id, None);
  ASSERT_NE(settingsId, None);
  Display* x = client_->Get();

  XWindowAttributes attributes;
  XGetWindowAttributes(x, id, &attributes);
  EXPECT_EQ(attributes.x, main_window::kLeft);
  EXPECT_EQ(attributes.y, main_window::kTop);
  EXPECT_EQ(attributes.width, main_window::kContentWidth);
  EXPECT_EQ(attributes.height, main_window::kHeight);

  EXPECT_EQ(client_->TextProperty(id, client_->Intern("_NET_WM_NAME")), "Kestrin");
  EXPECT_EQ(client_->TextProperty(settingsId, client_->Intern("_NET_WM_NAME")),
            "Kestrin Settings ✓");
  XClassHint hint;
  ASSERT_NE(XGetClassHint(x, id, &hint), 0);
  EXPECT_STREQ(hint.res_name, "kestrin-x11-test");
  EXPECT_STREQ(hint.res_class, "Kestrin-x11-test");
  XFree(hint.res_name);
  XFree(hint.res_class);

  XSizeHints size;
  long supplied;
  ASSERT_NE(XGetWMNormalHints(x, id, &size, &supplied), 0);
  EXPECT_TRUE(size.flags & USPosition);
  EXPECT_TRUE(size.flags & PPosition);
  ASSERT_TRUE((size.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize));
  EXPECT_EQ(size.min_width, main_window::kContentWidth);
  EXPECT_EQ(size.max_width, main_window::kContentWidth);
  EXPECT_EQ(size.min_height, main_window::kHeight);
  EXPECT_EQ(size.max_height, main_window::kHeight);

  Atom* protocols;
  int count;
  ASSERT_NE(XGetWMProtocols(x, id, &protocols, &count), 0);
  EXPECT_NE(std::find(protocols, protocols + count, client_->Intern("WM_DELETE_WINDOW")),
            protocols + count);
  XFree(protocols);
  EXPECT_EQ(client_->LongsProperty(id, client_->Intern("_NET_WM_PID")),
            std::vector<long>{long(getpid())});

  // Motif hints: functions in the second word; 2 resize, 16 maximize, 32 close.
  const std::vector<long> mainMotif =
      client_->LongsProperty(id, client_->Intern("_MOTIF_WM_HINTS"));
  const std::vector<long> settingsMotif =
      client_->LongsProperty(settingsId, client_->Intern("_MOTIF_WM_HINTS"));
  ASSERT_EQ(mainMotif.size(), 5u);
  ASSERT_EQ(settingsMotif.size(), 5u);
  EXPECT_EQ(mainMotif[1] & (2 | 16), 0);
  EXPECT_EQ(mainMotif[1] & 32, 32);
  EXPECT_EQ(settingsMotif[1] & 32, 0);
}

// Scrolls a window while a window of the test's covers part of it, so that some copies have
// no source on screen; whatever path the pixels take, the screen ends up as the store. The
// window is large enough for a whole-window upload (its first frame, and the one after it was
// newly covered) to go through shared memory where it is allowed: on 24 bits from the store
// itself, on 16 and 30 converted into a segment of the upload's own. The cover comes either once
// the window shows, or before: the test then plays the window manager and maps the window under
// it, so that the window is partly covered from its first frame on.
struct CoveredScroll {
  const char* name;
  int depth;
  bool sharedMemory;
  bool coveredFromTheMap;
};

void PrintTo(const CoveredScroll& scroll, std::ostream* out) { *out << scroll.name; }

class ScreenMatchesStore : public X11Test, public ::testing::WithParamInterface<CoveredScroll> {};

TEST_P(ScreenMatchesStore, AfterScrollingHalfCovered) {
  const CoveredScroll scroll = GetParam();
  AllowX11SharedMemory(scroll.sharedMemory);
  StartServer(scroll.depth);
  Signal done;
  BWindow* window = MakeWindow(BRect(50, 60, 249, 159), "Scroll", 0);
  window->AddChild(TwoStepScroller(BRect(10, 5, 189, 94), 300, done));
  Display* x = client_->Get();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(x, DefaultScreen(x));
  const Window cover =
      XCreateWindow(x, DefaultRootWindow(x), 120, 70, 60, 100, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  Window id = None;
  if (scroll.coveredFromTheMap) {
    XMapRaised(x, cover);
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask | SubstructureRedirectMask);
    XSync(x, False);  // the window's map comes to the test from now on
    window->Show();
    XEvent event;
    while (id == None && client_->NextEvent(&event)) {
      if (event.type == MapRequest) id = event.xmaprequest.window;
    }
    ASSERT_NE(id, None);
    XRaiseWindow(x, cover);  // a window is made on top of the others
    XMapWindow(x, id);
    XSync(x, False);
  } else {
    window->Show();
    id = client_->WaitForMap("Scroll");
    XMapRaised(x, cover);
    XSync(x, False);
  }
  EXPECT_EQ(LastX11WindowUsesSharedMemory(), scroll.sharedMemory);
  ASSERT_TRUE(done.Wait());
  XUnmapWindow(x, cover);
  XSync(x, False);
  kestrin::WindowStepper(*window).SyncWithDisplay();
  EXPECT_TRUE(SamePixels(client_->ReadPixels(id, 200, 100), StoreOf(window), 200,
                         client_->Tolerance(id)));
  AllowX11SharedMemory(true);
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryOrNot, ScreenMatchesStore,
                         ::testing::Values(
                             CoveredScroll{"PutImageCoveredOnceShown", 24, false, false},
                             CoveredScroll{"ShmCoveredOnceShown", 24, true, false},
                             CoveredScroll{"PutImageCoveredFromTheMap", 24, false, true},
                             CoveredScroll{"ShmCoveredFromTheMap", 24, true, true},
                             CoveredScroll{"ShmDepth16", 16, true, false},
                             CoveredScroll{"ShmDepth30", 30, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the screen's pixels are not the store's words, the shared memory of an upload is given
// back once the server has read it: nothing the size of the window is held between uploads,
// not after the first frame, nor after the whole window, scrolled (its store a turned ring),
// was covered and shown again.
TEST_F(X11Test, AScreenOfOtherPixelsHoldsNoSegmentBetweenUploads) {
  StartServer(16);
  Signal done;
  BWindow* window = MakeWindow(BRect(50, 60, 249, 159), "Scroll", 0);
  window->AddChild(TwoStepScroller(BRect(10, 5, 189, 94), 30, done));
  window->Show();
  const Window id = client_->WaitForMap("Scroll");
  ASSERT_TRUE(LastX11WindowUsesSharedMemory());
  const auto noSegment = [] { return SharedMemorySegmentsOf(getpid()) == 0; };
  ASSERT_TRUE(done.Wait());
  EXPECT_TRUE(client_->WaitFor(noSegment)) << "after the first frame";

  Display* x = client_->Get();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window cover =
      XCreateWindow(x, DefaultRootWindow(x), 40, 50, 220, 120, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(x, cover);
  XSync(x, False);
  XDestroyWindow(x, cover);
  XSync(x, False);
  kestrin::WindowStepper(*window).SyncWithDisplay();
  EXPECT_TRUE(SamePixels(client_->ReadPixels(id, 200, 100), StoreOf(window), 200,
                         client_->Tolerance(id)));
  EXPECT_TRUE(client_->WaitFor(noSegment)) << "after the window was shown again";
}

// The window's pixels are shared with the server alone: the segment is the user's, readable and
// writable by the user only, so no other local user can read what the window shows or draw into
// it. Where the test may become another user, it tries.
TEST_F(X11Test, TheSharedPixelsAreTheirOwnersAlone) {
  StartServer(24);
  Signal done;
  BWindow* window = MakeWindow(BRect(50, 60, 249, 159), "Private", 0);
  window->AddChild(TwoStepScroller(BRect(10, 5, 189, 94), 3, done));
  window->Show();
  client_->WaitForMap("Private");
  ASSERT_TRUE(LastX11WindowUsesSharedMemory());
  ASSERT_TRUE(done.Wait());
  const std::vector<SharedSegmentEntry> segments = SharedSegmentsMadeBy(getpid());
  ASSERT_FALSE(segments.empty()) << "the store's segment is not listed";
  const uid_t nobody = getpwnam("nobody") != nullptr ? getpwnam("nobody")->pw_uid : 65534;
  const gid_t nogroup = getpwnam("nobody") != nullptr ? getpwnam("nobody")->pw_gid : 65534;
  for (const SharedSegmentEntry& segment : segments) {
    EXPECT_EQ(segment.mode & 0777, 0600u) << std::oct << segment.mode;
    EXPECT_EQ(segment.owner, geteuid());
    if (geteuid() != 0) continue;
    ChildProcess other = ChildProcess::Fork([&] {
      if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) return 2;
      const bool refused = shmat(segment.id, nullptr, SHM_RDONLY) == reinterpret_cast<void*>(-1);
      return refused && errno == EACCES ? 0 : 1;
    });
    EXPECT_EQ(other.Wait(), 0) << "another user reached the window's pixels";
  }
}

// A server that cannot reach our memory refuses to attach the segment: to a client on TCP it is
// a remote one, and the segment is not the world's. The attach is not counted as done: the window
// shows, every pixel of it, by plain uploads.
TEST_F(X11Test, AWindowWhoseMemoryTheServerCannotReachShowsByPlainUploads) {
  server_ = std::make_unique<XvfbServer>(XvfbServer::Options{.tcp = true});
  setenv("DISPLAY", server_->RemoteName().c_str(), 1);
  client_ = std::make_unique<XClient>(server_->DisplayName());
  Signal done;
  BWindow* window = MakeWindow(BRect(50, 60, 249, 159), "Remote", 0);
  window->AddChild(TwoStepScroller(BRect(10, 5, 189, 94), 30, done));
  window->Show();
  const Window id = client_->WaitForMap("Remote");
  // Counted as attached, the window would wait for the server to read a segment it never will.
  ASSERT_FALSE(LastX11WindowUsesSharedMemory());
  ASSERT_TRUE(done.Wait());
  kestrin::WindowStepper(*window).SyncWithDisplay();
  EXPECT_TRUE(SamePixels(client_->ReadPixels(id, 200, 100), StoreOf(window), 200));
}

class ColoursOnDepth : public X11Test, public ::testing::WithParamInterface<int> {};

TEST_P(ColoursOnDepth, ShowTheSameColoursWithinTheScreensPrecision) {
  StartServer(GetParam());
  const rgb_color colours[] = {{255, 0, 0, 255},     {0, 255, 0, 255},     {0, 0, 255, 255},
                               {255, 255, 255, 255}, {0, 0, 0, 255},       {255, 203, 0, 255},
                               {51, 102, 153, 255},  {128, 128, 128, 255}, {1, 254, 127, 255},
                               {200, 17, 90, 255}};
  struct Swatches : BView {
    explicit Swatches(const rgb_color (&given)[10])
        : BView(BRect(0, 0, 99, 9), "swatches", B_FOLLOW_NONE, B_WILL_DRAW) {
      std::copy(std::begin(given), std::end(given), colours.begin());
    }
    void Draw(BRect) override {
      for (int i = 0; i < 10; ++i) FillRect(BRect(i * 10, 0, i * 10 + 9, 9), colours[size_t(i)]);
    }
    std::array<rgb_color, 10> colours;
  };
  BWindow* window = MakeWindow(BRect(10, 10, 109, 19), "Swatches", 0);
  window->AddChild(new Swatches(colours));
  window->Show();
  const Window id = client_->WaitForMap("Swatches");
  kestrin::WindowStepper(*window).SyncWithDisplay();
  const std::vector<uint32> shown = client_->ReadPixels(id, 100, 10);
  ASSERT_EQ(shown.size(), 1000u);
  const int tolerance = client_->Tolerance(id);
  for (int i = 0; i < 10; ++i) {
    const uint32 want = Word(colours[i]);
    const uint32 got = shown[size_t(5 * 100 + i * 10 + 5)];
    for (int shift : {16, 8, 0}) {
      EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), tolerance)
          << "colour " << i << " channel " << shift;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, ColoursOnDepth, ::testing::Values(16, 24, 30),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

// Only the server can say a window is gone: a DestroyNotify another client makes up and sends
// ends nothing, and the window's loop goes on pulsing.
TEST_F(X11Test, AMadeUpDestroyNotifyEndsNoWindow) {
  StartServer();
  struct Pulses : BView {
    Pulses() : BView(BRect(0, 0, 9, 9), "pulses", B_FOLLOW_NONE, B_PULSE_NEEDED) {}
    void AttachedToWindow() override { Window()->SetPulseRate(10000); }
    void Pulse() override {
      std::lock_guard lock(mutex);
      ++count;
      pulsed.notify_all();
    }
    // True once two more pulses came than `seen`.
    bool TwoMoreThan(int seen) {
      std::unique_lock lock(mutex);
      return pulsed.wait_for(lock, kestrin::test::kPatience, [&] { return count >= seen + 2; });
    }
    std::mutex mutex;
    std::condition_variable pulsed;
    int count = 0;
  };
  BWindow* window = MakeWindow(BRect(0, 0, 49, 49), "Kept", 0);
  auto* pulses = new Pulses;
  window->AddChild(pulses);
  window->Show();
  const Window id = client_->WaitForMap("Kept");
  kestrin::WindowStepper(*window).SyncWithDisplay();
  XEvent event{};
  event.xdestroywindow.type = DestroyNotify;
  event.xdestroywindow.event = id;
  event.xdestroywindow.window = id;
  XSendEvent(client_->Get(), id, False, StructureNotifyMask, &event);
  XSync(client_->Get(), False);
  kestrin::WindowStepper(*window).SyncWithDisplay();  // the event has been read
  int seen = 0;
  {
    std::lock_guard lock(pulses->mutex);
    seen = pulses->count;
  }
  EXPECT_TRUE(pulses->TwoMoreThan(seen)) << "the window's loop ended";
}

// The X server stopped as a process, so that it reads none of the window's requests, as one
// busy writing more events than the window reads does; it goes on when the object goes.
class StoppedServer {
 public:
  explicit StoppedServer(pid_t server) : server_(server) {
    kill(server_, SIGSTOP);
    for (auto waited = std::chrono::milliseconds(0); !Stopped() && waited < kPatience;
         waited += std::chrono::milliseconds(5)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~StoppedServer() { kill(server_, SIGCONT); }
  StoppedServer(const StoppedServer&) = delete;
  StoppedServer& operator=(const StoppedServer&) = delete;

  bool Stopped() const {
    std::ifstream stat("/proc/" + std::to_string(server_) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && line.compare(name, 4, ") T ") == 0;
  }

 private:
  pid_t server_;
};

// A ping the window reads while the server leaves its requests unread goes unanswered: the
// answer would tell the window manager that the window keeps up while all it sends waits, and
// writing it would hold the window's thread up until the server reads again. The server stops
// while a pulse of the window's is held, with two pings on their way to it; that pulse then sends
// the whole window through the socket in one request, just more than a socket still taking
// requests may hold unread (a quarter of its buffer, on Linux). Once the server has read
// everything, a ping is answered again.
TEST_F(X11Test, PingsReadWhileTheServerLeavesTheRequestsUnreadGoUnanswered) {
  StartServer();
  int buffer = 0;
  socklen_t size = sizeof buffer;
  getsockopt(ConnectionNumber(client_->Get()), SOL_SOCKET, SO_SNDBUF, &buffer, &size);
  const int rows = buffer / 4 / 1024 + 1;  // of 1 KiB (256 pixels)
  if (rows > 64) GTEST_SKIP() << "a socket buffer of more than four requests of 64 KiB";
  AllowX11SharedMemory(false);
  struct HeldPulse : BView {
    explicit HeldPulse(int rows)
        : BView(BRect(0, 0, 255, float(rows - 1)), "held", B_FOLLOW_NONE,
                B_WILL_DRAW | B_PULSE_NEEDED) {}
    void AttachedToWindow() override { Window()->SetPulseRate(10000); }
    void Draw(BRect update) override {
      SetHighColor(uint8(pulses), 90, 160);
      FillRect(update);
    }
    void Pulse() override {
      std::unique_lock lock(mutex);
      ++pulses;
      if (hold) {
        held = true;
        changed.notify_all();
        changed.wait_for(lock, kPatience, [&] { return !hold; });
        Invalidate();
      }
      changed.notify_all();
    }
    // Until `condition` holds of the view, under its lock.
    bool WaitUntil(const std::function<bool()>& condition) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, kPatience, condition);
    }
    void Set(bool holding) {
      std::lock_guard lock(mutex);
      hold = holding;
      changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int pulses = 0;
    bool hold = false;
    bool held = false;
  };
  BWindow* window = MakeWindow(BRect(0, 0, 255, float(rows - 1)), "Pinged", 0);
  auto* view = new HeldPulse(rows);
  window->AddChild(view);
  window->Show();
  const Window id = client_->WaitForMap("Pinged");
  kestrin::WindowStepper(*window).SyncWithDisplay();
  Display* x = client_->Get();
  const auto ping = [&](long stamp) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = client_->Intern("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(client_->Intern("_NET_WM_PING"));
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = long(id);
    XSendEvent(x, id, False, NoEventMask, &event);
  };

  view->Set(true);
  ASSERT_TRUE(view->WaitUntil([&] { return view->held; }));
  ping(1);
  ping(2);
  // The second round trip begins after the server wrote out what the first one made.
  XSync(x, False);
  XSync(x, False);
  {
    const StoppedServer stopped(server_->Pid());
    ASSERT_TRUE(stopped.Stopped());
    int pulses = 0;
    {
      std::lock_guard lock(view->mutex);
      pulses = view->pulses;
    }
    view->Set(false);
    // The pings are read by the pulse after at the latest.
    EXPECT_TRUE(view->WaitUntil([&] { return view->pulses >= pulses + 2; }))
        << "the window's thread is held up";
  }
  kestrin::WindowStepper(*window).SyncWithDisplay();  // the server has read all it was sent
  ping(3);
  XFlush(x);
  std::vector<long> answered;
  XEvent event;
  while ((answered.empty() || answered.back() != 3) && client_->NextEvent(&event)) {
    if (event.type == ClientMessage && event.xclient.window == DefaultRootWindow(x) &&
        Atom(event.xclient.data.l[0]) == client_->Intern("_NET_WM_PING")) {
      answered.push_back(event.xclient.data.l[1]);
    }
  }
  EXPECT_EQ(answered, std::vector<long>{3});
  AllowX11SharedMemory(true);
}

TEST_F(X11Test, DeleteWindowQuitsOnlyThroughAClosableWindow) {
  StartServer();
  BWindow* fixed =
      MakeWindow(BRect(0, 0, 49, 49), "Fixed", B_NOT_CLOSABLE | B_QUIT_ON_WINDOW_CLOSE);
  BWindow* main = MakeWindow(BRect(60, 0, 109, 49), "Main", kMainFlags);
  fixed->Show();
  const Window fixedId = client_->WaitForMap("Fixed");
  main->Show();
  const Window mainId = client_->WaitForMap("Main");

  client_->SendDeleteWindow(fixedId);
  kestrin::WindowStepper(*fixed)
      .SyncWithDisplay();  // the close request has been read and ignored...
  kestrin::WindowStepper(*fixed)
      .SyncWithDisplay();  // ...and nothing it might have posted ended the window
  XWindowAttributes attributes;
  XGetWindowAttributes(client_->Get(), fixedId, &attributes);
  EXPECT_EQ(attributes.map_state, IsViewable);

  client_->SendDeleteWindow(mainId);
  App().Run();  // returns once the close has quit the application
  EXPECT_EQ(App().CountWindows(), 0);
}

TEST_F(X11Test, ThePressedViewFollowsThePointerOutOfTheWindowUntilRelease) {
  StartServer();
  struct Tracker : BView {
    explicit Tracker(Signal& released)
        : BView(BRect(0, 0, 79, 39), "tracker", B_FOLLOW_NONE, 0), released(released) {}
    void MouseDown(BPoint where) override { Note("down", where); }
    void MouseMoved(BPoint where, uint32 transit, const BMessage*) override {
      if (transit == B_OUTSIDE_VIEW || transit == B_EXITED_VIEW) Note("outside", where);
    }
    void MouseUp(BPoint where) override {
      Note("up", where);
      released.Raise();
    }
    void Note(const char* what, BPoint where) {
      std::lock_guard lock(mutex);
      log.push_back(std::string(what) + " " + std::to_string(int(where.x)) + "," +
                    std::to_string(int(where.y)));
    }
    Signal& released;
    std::mutex mutex;
    std::vector<std::string> log;
  };
  Signal released;
  BWindow* window = MakeWindow(BRect(200, 100, 299, 149), "Input", 0);
  auto* tracker = new Tracker(released);
  tracker->MoveBy(10, 5);
  window->AddChild(tracker);
  window->Show();
  client_->WaitForMap("Input");
  kestrin::WindowStepper(*window).SyncWithDisplay();

  Display* x = client_->Get();
  XTestFakeMotionEvent(x, DefaultScreen(x), 200 + 10 + 4, 100 + 5 + 6, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeMotionEvent(x, DefaultScreen(x), 600, 400, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(released.Wait());
  std::lock_guard lock(tracker->mutex);
  EXPECT_EQ(tracker->log, (std::vector<std::string>{"down 4,6", "outside 390,295", "up 390,295"}));
}

// A press that the window's own round trip took in (XCB read it while it waited for the answer,
// so the socket holds nothing more) is read without waiting for more input: a window that does
// not pulse would otherwise sleep on it until something else came.
TEST_F(X11Test, InputTakenInByARoundTripIsReadWithoutWaitingForMore) {
  StartServer();
  constexpr uint32 kPressDuringARoundTrip = FourCharCode("prRT");
  struct Pressed : BView {
    Pressed(XClient& client, Signal& pressed)
        : BView(BRect(0, 0, 79, 39), "pressed", B_FOLLOW_NONE, 0),
          client(client),
          pressed(pressed) {}
    // On the window's thread: the server has sent the press before the window asks its
    // question, so the answer comes after it.
    void MessageReceived(BMessage* message) override {
      if (message->what != kPressDuringARoundTrip) return BView::MessageReceived(message);
      Display* x = client.Get();
      XTestFakeButtonEvent(x, 1, True, CurrentTime);
      XTestFakeButtonEvent(x, 1, False, CurrentTime);
      XSync(x, False);
      DisplaySurface* surface = WindowRegistry::Get().Find(Window())->Surface();
      dynamic_cast<SurfaceSync&>(*surface).Sync();
    }
    void MouseDown(BPoint) override { pressed.Raise(); }
    XClient& client;
    Signal& pressed;
  };
  Signal pressed;
  BWindow* window = MakeWindow(BRect(200, 100, 279, 139), "Round trip", 0);
  window->AddChild(new Pressed(*client_, pressed));
  window->Show();
  client_->WaitForMap("Round trip");
  Display* x = client_->Get();
  XTestFakeMotionEvent(x, DefaultScreen(x), 200 + 10, 100 + 10, CurrentTime);
  XSync(x, False);
  kestrin::WindowStepper(*window).SyncWithDisplay();
  window->PostMessage(BMessage(kPressDuringARoundTrip), window->ChildAt(0));
  EXPECT_TRUE(pressed.Wait()) << "the press was left unread";
}

// X buttons 1, 3 and 2 are the primary, secondary and tertiary buttons; a press reports its
// button held, its release none.
TEST_F(X11Test, ButtonsArriveAsPrimarySecondaryAndTertiaryWithWhatIsHeld) {
  StartServer();
  struct Buttons : BView {
    Buttons() : BView(BRect(0, 0, 79, 39), "buttons", B_FOLLOW_NONE, 0) {}
    void MouseDown(BPoint) override { Note("down"); }
    void MouseUp(BPoint) override { Note("up"); }
    void Note(const char* what) {
      uint32 buttons = 0;
      GetMouse(nullptr, &buttons);
      std::lock_guard lock(mutex);
      log.push_back(std::string(what) + " " + std::to_string(buttons));
    }
    std::mutex mutex;
    std::vector<std::string> log;
  };
  BWindow* window = MakeWindow(BRect(200, 100, 299, 149), "Buttons", 0);
  auto* view = new Buttons;
  window->AddChild(view);
  window->Show();
  client_->WaitForMap("Buttons");
  kestrin::WindowStepper(*window).SyncWithDisplay();

  Display* x = client_->Get();
  XTestFakeMotionEvent(x, DefaultScreen(x), 200 + 4, 100 + 6, CurrentTime);
  for (const unsigned button : {1u, 3u, 2u}) {
    XTestFakeButtonEvent(x, button, True, CurrentTime);
    XTestFakeButtonEvent(x, button, False, CurrentTime);
  }
  XSync(x, False);  // the window's connection has them before the answer to its own sync
  kestrin::WindowStepper(*window).SyncWithDisplay();
  kestrin::WindowStepper(*window).SyncWithDisplay();
  std::lock_guard lock(view->mutex);
  EXPECT_EQ(view->log, (std::vector<std::string>{"down 1", "up 0", "down 2", "up 0", "down 4",
                                                 "up 0"}));
}

TEST_F(X11Test, ActivateBringsAWindowToTheFront) {
  StartServer();
  BWindow* first = MakeWindow(BRect(0, 0, 99, 99), "First", 0);
  BWindow* second = MakeWindow(BRect(50, 50, 149, 149), "Second", 0);
  first->Show();
  const Window firstId = client_->WaitForMap("First");
  second->Show();
  const Window secondId = client_->WaitForMap("Second");
  const auto stacking = [this] {
    Window root, parent, *children;
    unsigned count;
    XQueryTree(client_->Get(), DefaultRootWindow(client_->Get()), &root, &parent, &children,
               &count);
    std::vector<Window> order(children, children + count);
    XFree(children);
    return order;
  };
  const auto position = [](const std::vector<Window>& order, Window w) {
    return std::find(order.begin(), order.end(), w) - order.begin();
  };
  kestrin::WindowStepper(*first).SyncWithDisplay();
  kestrin::WindowStepper(*second).SyncWithDisplay();
  ASSERT_LT(position(stacking(), firstId), position(stacking(), secondId));
  // Neither window pulses, as the settings window does not: nothing but the raise itself may
  // send it on its way, so the test only watches the server.
  first->Activate();
  bool raised = false;
  for (auto waited = std::chrono::milliseconds(0); !raised && waited < kestrin::test::kPatience;
       waited += std::chrono::milliseconds(5)) {
    raised = position(stacking(), firstId) > position(stacking(), secondId);
    if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(raised);
}

// Runs `body` in a child process with its stderr captured; returns the exit status and output.
struct ChildResult {
  int status = -1;
  std::string errors;
};

template <typename Body, typename WhileRunning>
ChildResult RunChild(Body body, WhileRunning whileRunning) {
  ChildProcess child = ChildProcess::Fork(
      [&] {
        // As in the program, whose quit signals ignore it: a write to a server that went away
        // is then an error the kit reports, not a signal that ends the process first.
        signal(SIGPIPE, SIG_IGN);
        body();
        return 0;
      },
      {.errors = Stream::kCaptured});
  whileRunning(child.Pid());
  const int status = child.Wait();
  return {status, child.Stderr()};
}

TEST_F(X11Test, LosingTheServerEndsTheProgramWithOneLineAndStatusOne) {
  StartServer();
  pid_t childPid = 0;
  const ChildResult result = RunChild(
      [] {
        BApplication app("application/x-vnd.kestrin-x11-lost-test");
        Signal never;
        auto* window = new BWindow(BRect(0, 0, 199, 99), "Doomed", B_TITLED_WINDOW_LOOK,
                                   B_NORMAL_WINDOW_FEEL, B_QUIT_ON_WINDOW_CLOSE);
        window->AddChild(TwoStepScroller(BRect(0, 0, 199, 99), 1 << 30, never));
        window->Show();
        app.Run();
      },
      [&](pid_t child) {
        childPid = child;
        client_->WaitForMap("Doomed");
        client_.reset();
        server_->Kill();
      });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  EXPECT_NE(result.errors.find("lost the connection to X display"), std::string::npos)
      << result.errors;
  EXPECT_EQ(SharedMemorySegmentsOf(childPid), 0);
}

// The application cannot be made; what it throws names the display, for the program's one line.
TEST(X11NoDisplay, SaysWhichDisplayItCouldNotOpen) {
  TemporaryRuntimeDir runtime;
  for (const char* name : {":48213", ""}) {
    SCOPED_TRACE(name);
    const ChildResult result = RunChild(
        [name] {
          if (name[0] == '\0') {
            unsetenv("DISPLAY");
          } else {
            setenv("DISPLAY", name, 1);
          }
          try {
            BApplication app("application/x-vnd.kestrin-x11-none-test");
          } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
            std::exit(1);
          }
        },
        [](pid_t) {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_NE(result.errors.find(name[0] != '\0' ? "\":48213\"" : "DISPLAY is not set"),
              std::string::npos)
        << result.errors;
  }
}

}  // namespace
}  // namespace kestrin::test
