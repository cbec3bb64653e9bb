#pragma once
// The kit's side of a BWindow: its thread and loop, and what ties together its views (under a
// hidden root view), its backing store and its display surface. Internal to the kit (and its
// tests). docs/ARCHITECTURE.md shows where it stands among the threads.
//
// Two kinds of pixels meet here. The views, their frames, what is invalid and every point the
// views are told are logical pixels, the program's own. The store, what must reach the screen
// and whatever the surface reports are device pixels: Scale() x Scale() of them per logical
// pixel, the content's top left corner at device (0, 0) in both.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Rect.h"
#include "platform/View.h"
#include "platform/private/BackingStore.h"
#include "platform/private/DescriptorPoller.h"
#include "platform/private/DisplayBackend.h"
#include "platform/private/MouseTracker.h"
#include "platform/private/PixelRegion.h"
#include "platform/private/PulseSchedule.h"
#include "platform/private/ViewTree.h"
#include "platform/private/WindowState.h"

class BWindow;
class BMessage;

namespace kestrin {

class LoopControl;

// Which of a window loop's descriptors its last sleep found readable.
struct ReadableDescriptors {
  bool wake = true;
  bool display = true;
};

class WindowThread final : public SurfaceEvents {
 public:
  WindowThread(BWindow& window, LoopControl& loop, BRect frame, const char* title,
               DisplayBackend& display);
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  BWindow& Window() const { return window_; }
  // The hidden view every view of the window hangs from.
  BView& Root() { return views_.Root(); }
  const BView& Root() const { return views_.Root(); }
  WindowState& State() { return state_; }
  const WindowState& State() const { return state_; }

  // Moves and resizes the window (the state's frame, the store and the surface).
  void SetFrame(BRect frame);
  void SetTitle(const char* title);

  // Show/Hide/Activate/Quit as BWindow offers them, from any thread.
  void Show();
  void Hide();
  void Activate();
  void Quit();
  // See BWindow::PassActivationOn; on the loop thread only (elsewhere nothing).
  void PassActivationOn();
  // Ends the window from the application's side (it quits): no B_QUIT_ON_WINDOW_CLOSE.
  void RequestEnd();
  void Join();
  // Joins the thread if it ends before the deadline and says so; otherwise lets it go on alone
  // (detached) and returns false: the window must then never be deleted.
  bool JoinUntil(std::chrono::steady_clock::time_point deadline);
  bool HasEnded() const { return ended_.load(std::memory_order_acquire); }
  bool IsQuitting() const { return quitting_.load(std::memory_order_acquire); }

  void SetPulseRate(bigtime_t rate);
  bigtime_t PulseRate() const { return pulseRate_; }

  // Internal window messages; true when the message was one.
  bool HandleInternal(BMessage* message);

  // --- for the views ---
  // Device pixels per logical pixel, the display's.
  int32 Scale() const { return scale_; }
  IntRect ToDevice(const IntRect& logical) const { return logical.Scaled(scale_); }
  void Invalidate(const IntRect& windowArea);
  // Where a view may draw now (window coordinates): its visible area, and inside Draw() also
  // the area being updated. Empty when there is nothing to draw into.
  IntRect DrawingClip(const BView* view) const;
  IntRect VisibleArea(const BView* view) const { return views_.VisibleArea(view); }
  BackingStore& Store() { return store_; }
  // Moves the store's pixels of `source` (logical, clipped already) by (dx, dy) and keeps the
  // screen and the pending updates in step. `vacatedRedrawn` as for BackingStore::Move.
  void MoveStore(const IntRect& source, int32 dx, int32 dy, bool vacatedRedrawn);
  BPoint LastMouse() const { return mouse_.LastMouse(); }
  uint32 MouseButtons() const { return mouse_.Buttons(); }
  // A view left the tree: no pointer to it may stay behind.
  void ForgetView(const BView* view) { mouse_.Forget(view); }

  // --- for the tests' stepping of the loop ---
  LoopControl& Loop() const { return loop_; }
  DisplaySurface* Surface() const { return surface_.get(); }
  // One cycle of the loop: display input, queued messages, the pulse when `pulse`, Draw() of
  // what is invalid, one present. `readable` says which descriptors were seen readable.
  void Cycle(bool pulse, ReadableDescriptors readable = {});
  void PulseViews();
  void UpdateInvalid();
  void Present() { store_.Present(); }
  void ReadDisplayInput(bool readable);

  // SurfaceEvents.
  void ScreenLost(const IntRect& area) override { store_.ScreenLost(area); }
  void PresentAgain(const IntRect& area) override { store_.PresentAgain(area); }
  void CloseRequested() override;
  void Mouse(const MouseEvent& event) override;
  void MovedTo(int32 x, int32 y) override;
  void ScreenSized(int32 width, int32 height) override;

 private:
  void StartThread();
  void ThreadMain();
  void PrepareSleep(DescriptorPoller::Sleep& sleep);
  void EnsureSurface();
  void EndOnLoopThread();
  void ApplyVisibility();
  bool OnLoopThread() const;

  BWindow& window_;
  LoopControl& loop_;
  DisplayBackend& display_;
  const int32 scale_;
  const bool stepped_;  // the tests step the loop; no thread of its own
  WindowState state_;
  ViewTree views_;

  std::unique_ptr<DisplaySurface> surface_;
  BackingStore store_;
  bool mapped_ = false;
  PulseSchedule schedule_;
  bigtime_t pulseRate_ = 500000;
  MouseTracker mouse_;

  DescriptorPoller poller_;
  ReadableDescriptors seen_;  // what the last sleep found readable
  // Whether any view pulses, as the tree stood at the end of the last cycle: one walk of the tree
  // a cycle serves both the sleep after it and the pulse of the next.
  bool pulses_ = false;

  std::mutex threadMutex_;
  std::thread thread_;  // under threadMutex_
  std::mutex finishMutex_;
  std::condition_variable threadFinished_;
  bool finished_ = false;  // under finishMutex_: ThreadMain has nothing left to do
  std::atomic<bool> threadStarted_{false};
  std::atomic<bool> quitting_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace kestrin
