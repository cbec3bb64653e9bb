#pragma once
// The kit's side of a BWindow: its views, its loop and thread, its backing store and what must
// be drawn and presented. Internal to the kit (and its tests).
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
#include <vector>

#include "platform/Rect.h"
#include "platform/private/DisplayBackend.h"
#include "platform/private/MouseTracker.h"
#include "platform/private/PixelRegion.h"
#include "platform/private/PulseSchedule.h"

class BView;
class BWindow;
class BMessage;

namespace kestrin {

class WindowThread final : public SurfaceEvents {
 public:
  WindowThread(BWindow& window, BRect frame, const char* title, DisplayBackend& display);
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // View tree (top-level views; each view keeps its own children).
  void AddChild(BView* view, BView* before);
  bool RemoveChild(BView* view);
  int32 CountChildren() const { return static_cast<int32>(children_.size()); }
  BView* ChildAt(int32 index) const;
  BView* FindView(const char* name) const;
  // Called by a view when a view leaves the tree, so no pointer to it stays behind.
  void ForgetView(const BView* view);

  BRect Frame() const;
  void SetFrame(BRect frame);
  std::string Title() const;
  void SetTitle(const char* title);
  const char* TitleCString() const { return titleCString_.c_str(); }

  // Show/Hide/Activate/Quit as BWindow offers them, from any thread.
  void Show();
  void Hide();
  bool IsHidden() const;
  void Activate();
  void Quit();
  // Ends the window from the application's side (it quits): no B_QUIT_ON_WINDOW_CLOSE.
  void RequestEnd();
  void Join();
  // Joins the thread if it ends before the deadline and says so; otherwise lets it go on alone
  // (detached) and returns false: the window must then never be deleted.
  bool JoinUntil(std::chrono::steady_clock::time_point deadline);
  bool HasEnded() const { return ended_.load(std::memory_order_acquire); }

  void SetPulseRate(bigtime_t rate);
  bigtime_t PulseRate() const { return pulseRate_; }

  // Internal window messages; true when the message was one.
  bool HandleInternal(BMessage* message);

  // Device pixels per logical pixel, the display's.
  int32 Scale() const { return scale_; }
  IntRect ToDevice(const IntRect& logical) const {
    return {logical.left * scale_, logical.top * scale_, logical.right * scale_,
            logical.bottom * scale_};
  }

  // Drawing support for views. Areas are logical unless they say otherwise.
  void Invalidate(const IntRect& windowArea);
  // Where a view may draw now (window coordinates): its visible area, and inside Draw() also
  // the area being updated. Empty when there is nothing to draw into.
  IntRect DrawingClip(const BView* view) const;
  IntRect VisibleArea(const BView* view) const;
  // The store as drawing finds it, in device pixels: a sideways-scrolled band may be a turned
  // ring.
  const PixelStore& DrawingStore() const { return store_; }
  // The store laid out as the content is: a turned ring is turned back first.
  PixelStore Store();
  // The store's pixels changed here (device pixels).
  void Touched(const IntRect& deviceArea) { damage_.MarkDirty(deviceArea); }
  // Moves the store's pixels of `source` (logical, clipped already) by (dx, dy) and keeps the
  // screen and the pending updates in step. `vacatedRedrawn`: what the move leaves behind inside
  // its band will be drawn afresh, so a sideways move may just turn the band's ring.
  void MoveStore(const IntRect& source, int32 dx, int32 dy, bool vacatedRedrawn);
  BPoint LastMouse() const { return mouse_.LastMouse(); }
  uint32 MouseButtons() const { return mouse_.Buttons(); }

  DisplaySurface* Surface() const { return surface_.get(); }

  // SurfaceEvents.
  void ScreenLost(const IntRect& area) override;
  void PresentAgain(const IntRect& area) override;
  void CloseRequested() override;
  void Mouse(const MouseEvent& event) override;
  void MovedTo(int32 x, int32 y) override;

 private:
  // Drives the loop from outside in the tests (stepped turns, syncing with the display).
  friend class WindowStepper;

  // Which of the loop's descriptors a wait found readable.
  struct Readable {
    bool wake;
    bool display;
  };

  void StartThread();
  void ThreadMain();
  Readable WaitForWork(bigtime_t wait);
  void EnsureSurface();
  void EndOnLoopThread();
  void ApplyVisibility();
  void Turn(bool pulse, Readable readable = {true, true});
  void PulseViews();
  void UpdateInvalid();
  void DrawTree(BView* view, const IntRect& area);
  void FillViewColor(const BView* view, const IntRect& area);
  void FillUncovered(const IntRect& area);
  void FillStore(const IntRect& area, uint32 word);
  void MovePixels(const IntRect& from, int32 dx, int32 dy);
  void TurnRingBack();
  void Present();
  bool HasPulseViews() const;
  BView* ViewAt(int32 x, int32 y) const;
  bool OnLoopThread() const;

  BWindow& window_;
  DisplayBackend& display_;
  const int32 scale_;
  std::vector<std::unique_ptr<BView>> children_;

  mutable std::mutex stateMutex_;  // frame, title, show level
  BRect frame_;
  std::string title_;
  std::string titleCString_;
  int32 showLevel_ = 0;
  bool everShown_ = false;

  std::unique_ptr<DisplaySurface> surface_;
  PixelStore store_;
  IntRect content_;  // (0, 0) to the content's size, logical
  bool updating_ = false;
  bool mapped_ = false;
  PixelRegion invalid_;
  Damage damage_;
  PulseSchedule schedule_;
  bigtime_t pulseRate_ = 500000;

  const BView* drawingView_ = nullptr;
  IntRect updateClip_;

  MouseTracker mouse_;

  std::thread thread_;  // under stateMutex_
  std::mutex finishMutex_;
  std::condition_variable threadFinished_;
  bool finished_ = false;  // under finishMutex_: ThreadMain has nothing left to do
  std::atomic<bool> threadStarted_{false};
  std::atomic<bool> quitting_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace kestrin
