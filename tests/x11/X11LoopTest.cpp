// The window thread's loop on a real X server: at rest it sleeps once per pulse and nothing
// else wakes it, and another client flooding the window with events neither stops its pulses
// nor makes it hold on to memory.

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Application.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "platform/private/WindowThread.h"
#include "platform/testing/WindowStepper.h"
#include "tests/support/AbandonedWindowsFail.h"
#include "tests/support/WindowStore.h"
#include "tests/x11/X11TestSupport.h"

namespace kestrin::test {
namespace {

// A field of a /proc status file ("voluntary_ctxt_switches", "VmRSS"), as a number.
long StatusField(const std::string& path, const std::string& field) {
  std::ifstream status(path);
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

// A strip chart as the graph is: every pulse scrolls the view one column to the left and
// draws the new column, until it is frozen. It counts its pulses and, on its own thread, the
// times that thread went to sleep and the system calls it made that write.
class StripChart : public BView {
 public:
  StripChart() : BView(BRect(0, 0, 299, 99), "chart", B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED) {
    SetViewColor(B_TRANSPARENT_32_BIT);
  }
  void AttachedToWindow() override { Window()->SetPulseRate(20000); }
  void Draw(BRect update) override {
    SetHighColor(uint8(pulses_), 90, 160);
    FillRect(update);
  }
  void Pulse() override {
    if (taskStatus_.empty()) {
      const std::string task = "/proc/self/task/" + std::to_string(syscall(SYS_gettid));
      taskStatus_ = task + "/status";
      taskIo_ = task + "/io";
    }
    const long sleeps = StatusField(taskStatus_, "voluntary_ctxt_switches");
    const long writes = StatusField(taskIo_, "syscw");
    if (!frozen_.load()) CopyBits(BRect(1, 0, 300, 99), BRect(0, 0, 299, 99));
    std::lock_guard lock(mutex_);
    ++pulses_;
    sleeps_ = sleeps;
    writes_ = writes;
    changed_.notify_all();
  }
  void Freeze() { frozen_.store(true); }

  struct Count {
    int pulses;
    long sleeps;
    long writes;
  };
  // Once at least `pulses` pulses have happened.
  Count WaitFor(int pulses) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                      [&] { return pulses_ >= pulses; });
    return {pulses_, sleeps_, writes_};
  }
  int Pulses() {
    std::lock_guard lock(mutex_);
    return pulses_;
  }

 private:
  std::string taskStatus_;  // the window thread's own
  std::string taskIo_;
  std::atomic<bool> frozen_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int pulses_ = 0;
  long sleeps_ = 0;
  long writes_ = 0;
};

class WindowLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DISPLAY", server_.DisplayName().c_str(), 1);
    app_ = std::make_unique<BApplication>("application/x-vnd.kestrin-x11-loop-test");
    window_ =
        new BWindow(BRect(50, 50, 349, 149), "Loop", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
    chart_ = new StripChart;
    window_->AddChild(chart_);
    window_->Show();
    id_ = client_.WaitForMap("Loop");
  }

  // Once the window has heard that it cannot be seen (`hide`), its pulses go on and nothing is
  // written; once it can be again (`show`), the screen is all it drew meanwhile.
  template <typename Hide, typename Show>
  void ExpectNothingSentWhileHiddenAndAllOnceShown(Hide hide, Show show) {
    Display* x = client_.Get();
    hide();
    XSync(x, False);
    const StripChart::Count hidden = chart_->WaitFor(chart_->Pulses() + 5);
    const StripChart::Count later = chart_->WaitFor(hidden.pulses + 20);
    EXPECT_EQ(later.writes - hidden.writes, 0) << "over " << later.pulses - hidden.pulses;

    show();
    XSync(x, False);
    const StripChart::Count shown = chart_->WaitFor(chart_->Pulses() + 5);
    chart_->Freeze();
    chart_->WaitFor(shown.pulses + 2);
    WindowStepper(*window_).SyncWithDisplay();
    EXPECT_EQ(client_.ReadPixels(id_, 300, 100), StoreOf(window_));
  }

  XvfbServer server_;
  TemporaryRuntimeDir runtime_;
  XClient client_{server_.DisplayName()};
  std::unique_ptr<BApplication> app_;
  BWindow* window_ = nullptr;
  StripChart* chart_ = nullptr;
  Window id_ = 0;
};

TEST_F(WindowLoop, SleepsOncePerPulseWhenUncovered) {
  constexpr int kPulses = 50;
  // Past the first frames, which the server answers with exposures.
  const StripChart::Count start = chart_->WaitFor(10);
  const StripChart::Count end = chart_->WaitFor(start.pulses + kPulses);
  const int pulses = end.pulses - start.pulses;
  ASSERT_GE(pulses, kPulses);
  // One sleep a pulse, its wait for the next; a stray page brought in from disk may add one.
  // A second wake-up a pulse (an event the server answers every scroll with) doubles it.
  EXPECT_LE(end.sleeps - start.sleeps, pulses + 2) << "over " << pulses << " pulses";
}

TEST_F(WindowLoop, SendsNothingWhileFullyCoveredAndAllOfItWhenUncovered) {
  chart_->WaitFor(10);
  Display* x = client_.Get();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(x, DefaultScreen(x));
  const Window cover =
      XCreateWindow(x, DefaultRootWindow(x), 40, 40, 320, 120, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  ExpectNothingSentWhileHiddenAndAllOnceShown([&] { XMapRaised(x, cover); },
                                              [&] { XUnmapWindow(x, cover); });
  XDestroyWindow(x, cover);
}

// As a window manager does when it iconifies the window or leaves its desktop: unmapped, the
// window sends nothing while it pulses on, and all of what it drew meanwhile once mapped again.
TEST_F(WindowLoop, SendsNothingWhileUnmappedAndAllOfItWhenMappedAgain) {
  chart_->WaitFor(10);
  Display* x = client_.Get();
  ExpectNothingSentWhileHiddenAndAllOnceShown([&] { XUnmapWindow(x, id_); },
                                              [&] { XMapWindow(x, id_); });
}

// Another client (a process of its own) sending the window synthetic events as fast as the
// server takes them, from when the constructor returns until the object goes.
class Flood {
 public:
  Flood(const std::string& displayName, Window target)
      : flood_(ChildProcess::Start({KESTRIN_EVENT_FLOOD, displayName, std::to_string(target)},
                                   {.output = Stream::kCaptured})) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (flood_.Stdout().find("flooding") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  ChildProcess flood_;  // killed when the object goes
};

TEST_F(WindowLoop, AFloodOfEventsNeitherStopsThePulsesNorGrowsMemory) {
  chart_->WaitFor(10);
  const long residentBefore = StatusField("/proc/self/status", "VmRSS");
  int pulsesDuring = 0;
  long residentDuring = 0;
  {
    const Flood first(server_.DisplayName(), id_);
    const Flood second(server_.DisplayName(), id_);
    const int pulsesBefore = chart_->Pulses();
    // Twenty pulses take two seconds; a loop that keeps reading gets none, however long.
    pulsesDuring = chart_->WaitFor(pulsesBefore + 20).pulses - pulsesBefore;
    residentDuring = StatusField("/proc/self/status", "VmRSS");
  }
  EXPECT_GE(pulsesDuring, 20);
  // A queue that keeps everything grows by hundreds of megabytes in that time. (AddressSanitizer
  // keeps what is freed in quarantine for a while: there the memory tells nothing.)
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(residentDuring - residentBefore, 16 * 1024) << "kB, from " << residentBefore;
#else
  (void)residentBefore;
  (void)residentDuring;
#endif
  // And the window still answers afterwards. Where it reads slower than the floods write (a
  // sanitizer's build), the server holds the rest for it: a round trip reads all of that first,
  // so that the window's end, which waits on the server too, is not left behind it.
  WindowStepper(*window_).SyncWithDisplay();
  const int after = chart_->Pulses();
  EXPECT_GT(chart_->WaitFor(after + 5).pulses, after);
}

}  // namespace
}  // namespace kestrin::test
