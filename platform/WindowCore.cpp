/*
 * Runs one window: keeps its tree of views, routes input to them, redraws what is stale and
 * presents the changed pixels. With a threaded display, ThreadMain() repeats Turn() under the
 * window's lock and sleeps in WaitForWork() without it; otherwise StepTurns() runs the same Turn()
 * on the calling thread. invalid_ collects areas whose views must draw again, damage_ the pixels
 * of store_ that changed but are not on screen yet. Show(), Hide(), Activate() and Quit() called
 * from another thread become messages that HandleInternal() carries out on the loop, while
 * stateMutex_ guards the frame, title and show level for readers elsewhere.
 */
#include "platform/WindowCore.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/AppDefs.h"
#include "platform/Application.h"
#include "platform/Message.h"
#include "platform/View.h"
#include "platform/Window.h"

namespace kestrin {

// Counts from an arbitrary start and is not moved by changes to the wall clock, so values serve
// only for differences; nanoseconds are cut, not rounded.
bigtime_t MonotonicMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

namespace {

// Window messages of the kit's own, handled before any handler sees them.
enum : uint32 {
  kApplyVisibility = FourCharCode("_wVS"),
  kActivateWindow = FourCharCode("_wAC"),
  kQuitWindow = FourCharCode("_wQT"),
  kStepTurn = FourCharCode("_wST"),
  kInjectMouse = FourCharCode("_wMS"),
  kInjectClose = FourCharCode("_wCL"),
  kInjectScreenLoss = FourCharCode("_wEX"),
  // Only a reply code, sent by ReplySyncs(); HandleInternal() has no case for it.
  kTurnDone = FourCharCode("_wDN"),
  kSyncDisplay = FourCharCode("_wSY"),
};


// A turn that keeps finding new messages (handlers posting to their own window) is stopped
// after this many, so a test's Drain() cannot spin forever.
constexpr int32 kMaxDrainTurns = 1000;

// The instance name of the window class: the signature's last word ("kestrin" for
// "application/x.vnd.quonfel.kestrin"), or the program's name without one.
std::string ClassName() {
  std::string name;
  if (be_app != nullptr) {
    name = be_app->Signature();
    const size_t cut = name.find_last_of("./");
    if (cut != std::string::npos) name.erase(0, cut + 1);
  }
  // Also reached when the signature ends in a separator, since everything up to and including it
  // was erased.
  if (name.empty()) name = program_invocation_short_name;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return name;
}

std::string Capitalised(std::string name) {
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
  return name;
}

// A view counts as inside itself, and a null view is inside nothing, so callers may pass captured_
// or hovered_ unchecked.
bool IsInside(const BView* view, const BView* ancestor) {
  for (const BView* v = view; v != nullptr; v = v->Parent()) {
    if (v == ancestor) return true;
  }
  return false;
}

// Packs red, green and blue from high to low and drops alpha: (255, 128, 0) becomes 0xFF8000.
uint32 PixelWord(rgb_color color) {
  return (uint32(color.red) << 16) | (uint32(color.green) << 8) | uint32(color.blue);
}

}  // namespace

WindowCore::WindowCore(BWindow& window, BRect frame, const char* title, DisplayBackend& display)
    : window_(window), display_(display), frame_(frame), title_(title != nullptr ? title : "") {
  titleCString_ = title_;
  // The content area starts at (0, 0) whatever the window's place on screen, so a mere move never
  // changes it.
  content_ = PixelsOf(BRect(0, 0, frame.Width(), frame.Height()));
}

WindowCore::~WindowCore() {
  // The loop thread uses this object's members, so it has to be told to end and be joined before
  // they are destroyed.
  RequestEnd();
  Join();
}

// --- views ---------------------------------------------------------------------------------

void WindowCore::AddChild(BView* view, BView* before) {
  if (view == nullptr || view->Parent() != nullptr || view->Window() != nullptr) return;
  // A null or unknown `before` matches no child, so the search yields end() and the view is
  // appended, on top of its siblings.
  auto position = std::find_if(children_.begin(), children_.end(),
                               [before](const auto& child) { return child.get() == before; });
  children_.insert(position, std::unique_ptr<BView>(view));
  view->AttachTo(&window_);
  Invalidate(VisibleArea(view));
}

bool WindowCore::RemoveChild(BView* view) {
  auto position = std::find_if(children_.begin(), children_.end(),
                               [view](const auto& child) { return child.get() == view; });
  if (position == children_.end()) return false;
  // Done while the view is still attached: VisibleArea() needs its place in the window to know
  // what it uncovers.
  Invalidate(VisibleArea(view));
  view->DetachFromWindow();
  ForgetView(view);
  // Ownership goes back to the caller; without release() the erase below would delete the view.
  position->release();
  children_.erase(position);
  return true;
}

BView* WindowCore::ChildAt(int32 index) const {
  if (index < 0 || index >= CountChildren()) return nullptr;
  return children_[static_cast<size_t>(index)].get();
}

BView* WindowCore::FindView(const char* name) const {
  for (const auto& child : children_) {
    if (BView* found = child->FindView(name)) return found;
  }
  return nullptr;
}

// Mouse() keeps plain pointers between events. A captured or hovered view may be a descendant of
// the one removed, so the whole branch is tested, or the next event would reach a view the window
// no longer holds.
void WindowCore::ForgetView(const BView* view) {
  if (IsInside(captured_, view)) captured_ = nullptr;
  if (IsInside(hovered_, view)) hovered_ = nullptr;
}

// Clips the view by each of its ancestors and by the content area, in window pixels. A view
// spanning columns 90 to 110 in a parent that ends at 100 yields 90 to 100.
IntRect WindowCore::VisibleArea(const BView* view) const {
  IntRect area = content_;
  for (const BView* v = view; v != nullptr; v = v->Parent()) {
    area = area & PixelsOf(v->ConvertToWindow(v->Bounds()));
  }
  return area;
}

// Limits what a view may paint. While UpdateInvalid() runs, that is the part being redrawn; at
// other times the view's whole visible area. Without a store the clip is empty, so nothing can be
// painted.
IntRect WindowCore::DrawingClip(const BView* view) const {
  if (store_.pixels == nullptr) return {};
  IntRect clip = VisibleArea(view);
  if (updating_) clip = clip & updateClip_;
  return clip;
}

// Finds the deepest view under the point by descending one level per pass. The one-pixel rectangle
// reflects that right and bottom are exclusive.
BView* WindowCore::ViewAt(int32 x, int32 y) const {
  const IntRect point{x, y, x + 1, y + 1};
  // Later children lie on top of earlier ones, so they are searched first.
  const std::vector<std::unique_ptr<BView>>* level = &children_;
  BView* found = nullptr;
  for (bool descended = true; descended;) {
    descended = false;
    for (auto it = level->rbegin(); it != level->rend(); ++it) {
      if (VisibleArea(it->get()).Contains(point)) {
        found = it->get();
        level = &found->children_;
        descended = true;
        break;
      }
    }
  }
  return found;
}

bool WindowCore::HasPulseViews() const {
  // Depth-first over the tree without recursion or allocation.
  const auto anyNeedsPulse = [](const std::vector<std::unique_ptr<BView>>& views,
                                const auto& self) -> bool {
    for (const auto& view : views) {
      if ((view->Flags() & B_PULSE_NEEDED) != 0 || self(view->children_, self)) return true;
    }
    return false;
  };
  return anyNeedsPulse(children_, anyNeedsPulse);
}

// --- frame, title, visibility ---------------------------------------------------------------

BRect WindowCore::Frame() const {
  std::lock_guard lock(stateMutex_);
  return frame_;
}

void WindowCore::SetFrame(BRect frame) {
  // Swaps the frame under the mutex, then talks to the surface without it. A new size invalidates
  // the whole content, while a move alone redraws nothing.
  BRect old;
  {
    std::lock_guard lock(stateMutex_);
    old = frame_;
    frame_ = frame;
  }
  const IntRect newContent = PixelsOf(BRect(0, 0, frame.Width(), frame.Height()));
  if (!(newContent == content_)) {
    content_ = newContent;
    if (surface_ != nullptr) {
      surface_->Resize(content_.Width(), content_.Height());
      // The resize may replace the pixel memory, so the store is fetched again, and damage
      // recorded for the old size no longer applies.
      store_ = surface_->Store();
      damage_.Clear();
    }
    invalid_.Clear();
    invalid_.Include(content_);
  }
  if (surface_ != nullptr && (old.left != frame.left || old.top != frame.top)) {
    surface_->MoveTo(int32(std::lround(frame.left)), int32(std::lround(frame.top)));
  }
}

std::string WindowCore::Title() const {
  std::lock_guard lock(stateMutex_);
  return title_;
}

void WindowCore::SetTitle(const char* title) {
  {
    std::lock_guard lock(stateMutex_);
    title_ = title != nullptr ? title : "";
    titleCString_ = title_;
  }
  // Title() takes stateMutex_ itself, so the block above has to release it first.
  if (surface_ != nullptr) surface_->SetTitle(Title());
}

// Tells whether the caller may touch window state directly. Before the thread starts, or when the
// display runs windows without threads, that holds for every caller; afterwards only for the
// loop's own thread.
bool WindowCore::OnLoopThread() const {
  return !display_.ThreadedWindows() || window_.IsLoopThread() ||
         !threadStarted_.load(std::memory_order_acquire);
}

void WindowCore::Show() {
  bool first;
  {
    std::lock_guard lock(stateMutex_);
    ++showLevel_;
    // Read and set under one lock, so of several threads calling Show() at once only one starts
    // the thread.
    first = !everShown_;
    everShown_ = true;
  }
  if (first && display_.ThreadedWindows()) {
    // ThreadMain() creates the surface and maps it, so nothing is left to do here.
    StartThread();
    return;
  }
  if (OnLoopThread()) {
    ScopedLock lock(window_);
    EnsureSurface();
    ApplyVisibility();
  } else {
    window_.PostMessage(kApplyVisibility);
  }
}

void WindowCore::Hide() {
  {
    std::lock_guard lock(stateMutex_);
    --showLevel_;
  }
  if (OnLoopThread()) {
    ScopedLock lock(window_);
    ApplyVisibility();
  } else {
    window_.PostMessage(kApplyVisibility);
  }
}

bool WindowCore::IsHidden() const {
  std::lock_guard lock(stateMutex_);
  // After one Hide() too many the level is -1, and two Show() calls are needed before the window
  // appears.
  return showLevel_ <= 0;
}

// Compares the current show level with what the display was last told. Several queued requests
// therefore collapse into one Map() or Unmap(), and a late one does no harm.
void WindowCore::ApplyVisibility() {
  if (surface_ == nullptr) return;
  const bool wanted = !IsHidden();
  if (wanted == mapped_) return;
  mapped_ = wanted;
  if (wanted) {
    surface_->Map();
  } else {
    surface_->Unmap();
  }
}

void WindowCore::Activate() {
  if (!OnLoopThread()) {
    window_.PostMessage(kActivateWindow);
    return;
  }
  ScopedLock lock(window_);
  if (surface_ == nullptr) return;
  // A Show() whose message is still queued takes effect here, so the window is mapped before it is
  // raised.
  ApplyVisibility();
  surface_->Raise();
}

void WindowCore::EnsureSurface() {
  // Once ended, the window gets no new surface, so a Show() that arrives late cannot bring it
  // back.
  if (surface_ != nullptr || ended_.load(std::memory_order_acquire)) return;
  SurfaceSpec spec;
  const BRect frame = Frame();
  spec.x = int32(std::lround(frame.left));
  spec.y = int32(std::lround(frame.top));
  spec.width = content_.Width();
  spec.height = content_.Height();
  spec.title = Title();
  spec.flags = window_.Flags();
  spec.wmClassName = ClassName();
  spec.wmClassClass = Capitalised(spec.wmClassName);
  surface_ = display_.CreateSurface(spec);
  store_ = surface_->Store();
  // A new store holds nothing the views drew, so the first update has to cover everything.
  invalid_.Include(content_);
}

void WindowCore::SetPulseRate(bigtime_t rate) {
  // Negative rates count as 0, no pulses. Before the thread runs the rate is only kept, and
  // ThreadMain() starts the schedule with it.
  pulseRate_ = rate > 0 ? rate : 0;
  if (threadStarted_.load(std::memory_order_acquire)) {
    schedule_.Start(pulseRate_, MonotonicMicroseconds());
  }
}

// --- ending ----------------------------------------------------------------------------------

void WindowCore::Quit() {
  if (!OnLoopThread()) {
    window_.PostMessage(kQuitWindow);
    return;
  }
  // Only the first call gets past this, so the application is asked to quit at most once per
  // window.
  if (quitting_.exchange(true)) return;
  const bool quitsApplication = (window_.Flags() & B_QUIT_ON_WINDOW_CLOSE) != 0;
  // With a running thread, setting quitting_ is enough: the loop leaves after its turn and ends
  // the window itself. Without one the ending happens here.
  if (!threadStarted_.load(std::memory_order_acquire)) {
    ScopedLock lock(window_);
    EndOnLoopThread();
  }
  if (quitsApplication && be_app != nullptr) be_app->PostMessage(B_QUIT_REQUESTED);
}

// Ends the window from any thread without asking the application to quit. Wake() gets the loop out
// of ppoll() so that it notices quitting_.
void WindowCore::RequestEnd() {
  quitting_.store(true);
  if (threadStarted_.load(std::memory_order_acquire)) {
    window_.Wake();
    return;
  }
  ScopedLock lock(window_);
  EndOnLoopThread();
}

void WindowCore::Join() {
  std::thread thread;
  {
    std::lock_guard lock(stateMutex_);
    // Taken out under the mutex but joined outside it: the ending thread may still need
    // stateMutex_, for instance in Frame(), and joining with it held could deadlock. A second call
    // finds an empty thread and returns.
    thread.swap(thread_);
  }
  if (thread.joinable()) thread.join();
}

// Runs its steps once, with the window's lock held. The queue closes first, and store_ is emptied
// along with the surface it came from. Senders still waiting for a turn get their reply, and the
// application hears of the end last, when ended_ is already set.
void WindowCore::EndOnLoopThread() {
  if (ended_.load(std::memory_order_acquire)) return;
  captured_ = nullptr;
  hovered_ = nullptr;
  window_.CloseQueue();
  surface_.reset();
  store_ = {};
  mapped_ = false;
  ReplySyncs();
  ended_.store(true, std::memory_order_release);
  if (be_app != nullptr) be_app->WindowEnded(&window_);
}

// --- the loop --------------------------------------------------------------------------------

void WindowCore::StartThread() {
  std::lock_guard lock(stateMutex_);
  // Set before the thread exists, so OnLoopThread() stops accepting every caller from here on. The
  // mutex stays held until thread_ is assigned, so Join() cannot find it half set.
  threadStarted_.store(true, std::memory_order_release);
  thread_ = std::thread([this] { ThreadMain(); });
}

void WindowCore::ThreadMain() {
  window_.SetLoopThread(std::this_thread::get_id());
  {
    ScopedLock lock(window_);
    EnsureSurface();
    ApplyVisibility();
    schedule_.Start(pulseRate_, MonotonicMicroseconds());
  }
  while (!quitting_.load(std::memory_order_acquire)) {
    bigtime_t wait;
    bool inputWaiting;
    {
      ScopedLock lock(window_);
      const bool pulses = HasPulseViews();
      // TakeDue() stands left of the && and so runs on every turn, even when no view wants pulses.
      Turn(schedule_.TakeDue(MonotonicMicroseconds()) && pulses);
      wait = pulses ? schedule_.WaitTime(MonotonicMicroseconds()) : PulseSchedule::kNever;
      // Events already fetched into the program's own queue no longer make the descriptor
      // readable; sleeping now would leave them lying there.
      inputWaiting = surface_ != nullptr && surface_->HasQueuedEvents();
    }
    // Checked again because the turn itself may have handled a quit; a later RequestEnd() wakes
    // the wait through the wake descriptor.
    if (quitting_.load(std::memory_order_acquire)) break;
    if (!inputWaiting) WaitForWork(wait);
  }
  ScopedLock lock(window_);
  EndOnLoopThread();
}

// Sleeps until a message, display input or the next pulse. The lock is held only to look up the
// descriptor, since other threads must be able to take it during the wait.
void WindowCore::WaitForWork(bigtime_t wait) {
  pollfd fds[2] = {{window_.WakeFd(), POLLIN, 0}, {-1, POLLIN, 0}};
  nfds_t count = 1;
  {
    ScopedLock lock(window_);
    if (surface_ != nullptr && surface_->EventDescriptor() >= 0) {
      fds[1].fd = surface_->EventDescriptor();
      count = 2;
    }
  }
  timespec timeout;
  timespec* timeoutPointer = nullptr;
  if (wait != PulseSchedule::kNever) {
    // A wait of 1500000 microseconds becomes 1 s and 500000000 ns. For kNever the pointer stays
    // null and ppoll() waits without limit.
    timeout.tv_sec = time_t(wait / 1000000);
    timeout.tv_nsec = long(wait % 1000000) * 1000;
    timeoutPointer = &timeout;
  }
  // EINTR simply ends the wait early; the loop works out what is due.
  ppoll(fds, count, timeoutPointer, nullptr);
}

// One round of the loop, called with the lock held. Input and messages come first, then pulses,
// then drawing, so that everything they changed is presented together.
void WindowCore::Turn(bool pulse) {
  if (surface_ != nullptr) {
    surface_->ReadEvents(*this);
    surface_->PrepareStore();
  }
  // Cleared before dispatching: a message posted meanwhile sets the wake again. The other way
  // round its signal could be wiped and the loop would sleep on it.
  window_.ClearWake();
  window_.DispatchQueued();
  if (forcedPulses_ > 0) {
    --forcedPulses_;
    pulse = true;
  }
  // A message just dispatched may have ended the window when it runs without a thread.
  if (pulse && !ended_.load(std::memory_order_acquire)) PulseViews();
  UpdateInvalid();
  Present();
  if (syncDisplay_ && surface_ != nullptr) {
    // What the display says about requests it has just carried out (exposures of a window
    // just mapped) is in once it has answered; then that is presented too.
    syncDisplay_ = false;
    surface_->Sync();
    surface_->ReadEvents(*this);
    UpdateInvalid();
    Present();
    surface_->Sync();
  }
  // Last, so a sender waiting in StepTurns() or SyncWithDisplay() continues only after the results
  // were drawn and presented.
  ReplySyncs();
}

void WindowCore::PulseViews() {
  const auto pulseAll = [](const std::vector<std::unique_ptr<BView>>& views,
                           const auto& self) -> void {
    // By index: a Pulse() may add views.
    for (size_t i = 0; i < views.size(); ++i) {
      BView* view = views[i].get();
      if ((view->Flags() & B_PULSE_NEEDED) != 0) view->Pulse();
      // Pulse() may have removed its own view, which may be deleted by now. The pointer is only
      // compared, and children are visited only if the view is still in its place.
      if (i < views.size() && views[i].get() == view) self(view->children_, self);
    }
  };
  pulseAll(children_, pulseAll);
}

void WindowCore::Invalidate(const IntRect& windowArea) {
  const IntRect area = windowArea & content_;
  if (area.IsEmpty()) return;
  invalid_.Include(area);
  // The loop's own thread needs no wake, because its turn ends with UpdateInvalid(); a sleeping
  // loop would not notice the new area.
  if (!OnLoopThread()) window_.Wake();
}

void WindowCore::Moved(const IntRect& source, int32 dx, int32 dy) {
  damage_.RecordCopy(source, dx, dy);
  // Pixels that were stale before the copy are stale at their new place too, so the pending redraw
  // has to follow them.
  invalid_.IncludeMovedPart(source, dx, dy);
}

void WindowCore::UpdateInvalid() {
  // Without a store the area stays in invalid_ and is drawn once there is one.
  if (invalid_.IsEmpty() || store_.pixels == nullptr) return;
  const PixelRegion region = invalid_;
  // Emptied before drawing: what a Draw() invalidates is kept for the next update instead of being
  // wiped at the end.
  invalid_.Clear();
  updating_ = true;
  for (const IntRect& area : region) {
    FillUncovered(area);
    for (size_t i = 0; i < children_.size(); ++i) DrawTree(children_[i].get(), area);
  }
  updating_ = false;
}

// Paints a view before its children, so they end up on top. Children are clipped to their parent,
// so an empty parent area rules out the whole branch.
void WindowCore::DrawTree(BView* view, const IntRect& area) {
  const IntRect visible = VisibleArea(view) & area;
  if (visible.IsEmpty()) return;
  FillViewColor(view, visible);
  if ((view->Flags() & B_WILL_DRAW) != 0) {
    // Set for each view right before its Draw(), because DrawingClip() reads it and the views
    // drawn in between overwrite it.
    updateClip_ = visible;
    view->Draw(view->ConvertFromWindow(RectOf(visible)));
  }
  for (size_t i = 0; i < view->children_.size(); ++i) {
    DrawTree(view->children_[i].get(), area);
  }
}

void WindowCore::FillViewColor(const BView* view, const IntRect& area) {
  // A transparent view keeps the pixels already painted beneath it, usually its parent's.
  if (view->ViewColor() == B_TRANSPARENT_32_BIT) return;
  FillStore(area, PixelWord(view->ViewColor()));
}

// Parts of a window that no view covers show the default view colour, never what the store
// happened to hold. An area inside one top-level view (a graph's new column) needs nothing.
void WindowCore::FillUncovered(const IntRect& area) {
  for (const auto& child : children_) {
    // Only a single child covering the area counts. Where two children meet inside it, the area is
    // filled first and both then paint over it.
    if (VisibleArea(child.get()).Contains(area)) return;
  }
  FillStore(area, PixelWord(BView::kDefaultViewColor));
}

// Right and bottom are exclusive. Nothing is clipped here, so the area must already lie within the
// store.
void WindowCore::FillStore(const IntRect& area, uint32 word) {
  for (int32 y = area.top; y < area.bottom; ++y) {
    std::fill(store_.Row(y) + area.left, store_.Row(y) + area.right, word);
  }
  damage_.MarkDirty(area);
}

void WindowCore::Present() {
  if (surface_ == nullptr || damage_.IsEmpty()) return;
  surface_->Present(damage_);
  // Cleared once handed over, so the next turn sends only pixels changed since.
  damage_.Clear();
}

// --- input from the display -------------------------------------------------------------------

void WindowCore::ScreenLost(const IntRect& area) { damage_.MarkDirty(area & content_); }

void WindowCore::CloseRequested() {
  if ((window_.Flags() & B_NOT_CLOSABLE) != 0) return;
  // Posted as a request rather than calling Quit(), so the window's QuitRequested() can still
  // refuse.
  window_.PostMessage(B_QUIT_REQUESTED);
}

// Records where the display has put the window. Going through SetFrame() would ask the surface to
// move once more.
void WindowCore::MovedTo(int32 x, int32 y) {
  std::lock_guard lock(stateMutex_);
  frame_.OffsetTo(float(x), float(y));
}

void WindowCore::Mouse(const MouseEvent& event) {
  const BPoint where(float(event.x), float(event.y));
  lastMouse_ = where;
  buttons_ = event.buttons;
  switch (event.kind) {
    case MouseEvent::Kind::Down: {
      // From the first button down until all are up, events belong to the captured view, wherever
      // the pointer goes.
      if (captured_ != nullptr) return;  // another button of a press already under way
      BView* target = ViewAt(event.x, event.y);
      if (target == nullptr) return;
      // Set before the hook runs: if MouseDown() removes the view, ForgetView() clears these
      // pointers, whereas setting them afterwards would bring back a removed view.
      captured_ = target;
      capturedInside_ = true;
      hovered_ = target;
      target->MouseDown(target->ConvertFromWindow(where));
      return;
    }
    case MouseEvent::Kind::Moved: {
      if (captured_ != nullptr) {
        const BPoint local = captured_->ConvertFromWindow(where);
        const bool inside = captured_->Bounds().Contains(local);
        // Leaving the captured view reports B_EXITED_VIEW once, further moves outside
        // B_OUTSIDE_VIEW, and coming back B_ENTERED_VIEW.
        const uint32 transit = inside ? (capturedInside_ ? B_INSIDE_VIEW : B_ENTERED_VIEW)
                                      : (capturedInside_ ? B_EXITED_VIEW : B_OUTSIDE_VIEW);
        capturedInside_ = inside;
        captured_->MouseMoved(local, transit, nullptr);
        return;
      }
      BView* target = ViewAt(event.x, event.y);
      if (target != hovered_) {
        if (BView* left = hovered_) {
          hovered_ = nullptr;
          left->MouseMoved(left->ConvertFromWindow(where), B_EXITED_VIEW, nullptr);
        }
        hovered_ = target;
        if (target != nullptr) {
          target->MouseMoved(target->ConvertFromWindow(where), B_ENTERED_VIEW, nullptr);
        }
      } else if (target != nullptr) {
        target->MouseMoved(target->ConvertFromWindow(where), B_INSIDE_VIEW, nullptr);
      }
      return;
    }
    case MouseEvent::Kind::Up: {
      // With two buttons down, releasing one leaves event.buttons nonzero and the press goes on;
      // only the last release ends it.
      if (captured_ == nullptr || event.buttons != 0) return;
      BView* target = captured_;
      // Released before the hook, which may remove the view or start something that expects no
      // press under way.
      captured_ = nullptr;
      target->MouseUp(target->ConvertFromWindow(where));
      return;
    }
    case MouseEvent::Kind::Exited: {
      if (captured_ != nullptr || hovered_ == nullptr) return;
      BView* left = hovered_;
      hovered_ = nullptr;
      left->MouseMoved(left->ConvertFromWindow(where), B_EXITED_VIEW, nullptr);
      return;
    }
  }
}

// --- internal messages and test stepping -----------------------------------------------------

bool WindowCore::HandleInternal(BMessage* message) {
  switch (message->what) {
    case kApplyVisibility:
      EnsureSurface();
      ApplyVisibility();
      return true;
    // Now on the loop's thread, Activate() and Quit() act directly instead of posting again.
    case kActivateWindow: Activate(); return true;
    case kQuitWindow: Quit(); return true;
    case kStepTurn:
      if (message->FindBool("pulse")) ++forcedPulses_;
      // Kept as a copy and answered by ReplySyncs() at the end of the turn, not here, where
      // nothing has been drawn yet.
      syncReplies_.push_back(*message);
      return true;
    case kSyncDisplay:
      syncDisplay_ = true;
      syncReplies_.push_back(*message);
      return true;
    case kInjectMouse:
      Mouse(MouseEvent{MouseEvent::Kind(message->FindInt32("kind")), message->FindInt32("x"),
                       message->FindInt32("y"), uint32(message->FindInt32("buttons"))});
      return true;
    case kInjectClose: CloseRequested(); return true;
    case kInjectScreenLoss:
      ScreenLost(IntRect{message->FindInt32("left"), message->FindInt32("top"),
                         message->FindInt32("right"), message->FindInt32("bottom")});
      return true;
    default: return false;
  }
}

void WindowCore::ReplySyncs() {
  for (BMessage& message : syncReplies_) message.SendReply(kTurnDone);
  syncReplies_.clear();
}

// Runs whole turns for tests. With a thread, each SendMessage() waits for the reply that ends a
// turn; a failure, as when the window has quit, stops the stepping. Without one, the caller acts
// as the loop's thread.
void WindowCore::StepTurns(int32 count, bool pulse) {
  for (int32 i = 0; i < count; ++i) {
    if (display_.ThreadedWindows()) {
      BMessage step(kStepTurn);
      step.AddBool("pulse", pulse);
      BMessage reply;
      if (window_.SendMessage(step, &reply) != B_OK) return;
      continue;
    }
    ScopedLock lock(window_);
    if (ended_.load(std::memory_order_acquire)) return;
    window_.SetLoopThread(std::this_thread::get_id());
    if (pulse) ++forcedPulses_;
    // No schedule runs in this mode: pulses come only from forcedPulses_, which Turn() takes down
    // by one per turn.
    Turn(false);
  }
}

void WindowCore::DrainAll() {
  int32 turns = 0;
  do {
    // At least one turn runs even with an empty queue, so pending drawing is done as well; the
    // count allows 1000 turns at most.
    StepTurns(1, false);
  } while (window_.HasQueued() && ++turns < kMaxDrainTurns);
}

// Returns after a turn that made a round trip to the display and presented whatever the answer
// called for.
void WindowCore::SyncWithDisplay() {
  BMessage reply;
  window_.SendMessage(BMessage(kSyncDisplay), &reply);
}

void WindowCore::InjectMouse(const MouseEvent& event) {
  if (display_.ThreadedWindows()) {
    // Queued so that Mouse() runs on the loop's thread; the field names must match those
    // HandleInternal() reads.
    BMessage message(kInjectMouse);
    message.AddInt32("kind", int32(event.kind));
    message.AddInt32("x", event.x);
    message.AddInt32("y", event.y);
    message.AddInt32("buttons", int32(event.buttons));
    window_.PostMessage(message);
  } else {
    ScopedLock lock(window_);
    Mouse(event);
  }
  // Outside the lock: with a thread, the loop needs it to run the turns awaited here.
  DrainAll();
}

void WindowCore::InjectClose() {
  if (display_.ThreadedWindows()) {
    window_.PostMessage(kInjectClose);
  } else {
    ScopedLock lock(window_);
    CloseRequested();
  }
  // CloseRequested() only posts B_QUIT_REQUESTED, so further turns are needed before the window
  // has answered it.
  DrainAll();
}

void WindowCore::InjectScreenLoss(const IntRect& area) {
  if (display_.ThreadedWindows()) {
    BMessage message(kInjectScreenLoss);
    message.AddInt32("left", area.left);
    message.AddInt32("top", area.top);
    message.AddInt32("right", area.right);
    message.AddInt32("bottom", area.bottom);
    window_.PostMessage(message);
  } else {
    ScopedLock lock(window_);
    // Only marks damage: the lost pixels are presented again from the store, and no view has to
    // draw.
    ScreenLost(area);
  }
  DrainAll();
}

}  // namespace kestrin
