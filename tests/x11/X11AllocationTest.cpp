// A window that scrolls on a real X server allocates nothing once it is running: the pulse,
// the copy, the drawing of the new column, presenting and reading the server's events all
// reuse what the first pulses set up.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/MainWindowGeometry.h"
#include "platform/Application.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "platform/private/WindowThread.h"
#include "tests/support/AbandonedWindowsFail.h"
#include "tests/support/AllocationCounter.h"
#include "tests/x11/X11TestSupport.h"

namespace kestrin::test {
namespace {

constexpr int kWarmUpPulses = 50;
constexpr int kCountedPulses = 300;

// Scrolls as the graph does, in the graph's place.
class CountingScroller : public BView {
 public:
  CountingScroller()
      : BView(main_window::kGraphFrame, "graph", B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED) {
    SetViewColor(B_TRANSPARENT_32_BIT);
  }
  void AttachedToWindow() override { Window()->SetPulseRate(1000); }
  void Draw(BRect update) override {
    SetHighColor(uint8(pulses_), 100, 200);
    FillRect(update);
  }
  void Pulse() override {
    ++pulses_;
    if (pulses_ == kWarmUpPulses) before_ = CurrentHeapCounts().allocations;
    CopyBits(Bounds().OffsetByCopy(1, 0), Bounds());
    if (pulses_ == kWarmUpPulses + kCountedPulses) {
      after_ = CurrentHeapCounts().allocations;
      Window()->SetPulseRate(0);
      std::lock_guard lock(mutex_);
      done_ = true;
      changed_.notify_all();
    }
  }
  long Counted() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [this] { return done_; });
    return done_ ? after_ - before_ : -1;
  }

 private:
  int pulses_ = 0;
  long before_ = 0;
  long after_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

class SteadyPulses : public ::testing::TestWithParam<int> {};

TEST_P(SteadyPulses, AllocateNothingOnTheWindowThread) {
  XvfbServer server({.depth = GetParam()});
  TemporaryRuntimeDir runtime;
  setenv("DISPLAY", server.DisplayName().c_str(), 1);
  BApplication app("application/x-vnd.kestrin-x11-allocation-test");
  auto* window =
      new BWindow(main_window::kFrame, "Counted", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
  auto* view = new CountingScroller;
  window->AddChild(view);
  window->Show();
  EXPECT_EQ(view->Counted(), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, SteadyPulses, ::testing::Values(24, 16),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

}  // namespace
}  // namespace kestrin::test
