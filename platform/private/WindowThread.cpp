#include "platform/private/WindowThread.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/AppDefs.h"
#include "platform/Application.h"
#include "platform/Message.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "platform/private/ApplicationId.h"

namespace kestrin {

namespace {

// Window messages of the kit's own, handled before any handler sees them.
enum : uint32 {
  kApplyVisibility = FourCharCode("_wVS"),
  kActivateWindow = FourCharCode("_wAC"),
  kQuitWindow = FourCharCode("_wQT"),
};

// The longest a display's answers may wait for the next pulse (see CanWaitForPulse): a pointer
// that arrives while they wait is noticed within it.
constexpr bigtime_t kLongestDeferral = 100000;


// The instance name of the window class: the signature's last word ("kestrin" for
// "application/x.vnd.quonfel.kestrin"), or the program's name without one.
std::string ClassName() {
  std::string name;
  if (be_app != nullptr) {
    name = be_app->Signature();
    const size_t cut = name.find_last_of("./");
    if (cut != std::string::npos) name.erase(0, cut + 1);
  }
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

uint32 PixelWord(rgb_color color) {
  return (uint32(color.red) << 16) | (uint32(color.green) << 8) | uint32(color.blue);
}

// Device to logical pixels: a point anywhere inside a device block is that logical pixel, also
// left of and above the content, where the pointer may be while a view holds it.
int32 FloorDivide(int32 value, int32 divisor) {
  const int32 quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

}  // namespace

WindowThread::WindowThread(BWindow& window, BRect frame, const char* title, DisplayBackend& display)
    : window_(window),
      display_(display),
      scale_(display.Scale()),
      frame_(frame),
      title_(title != nullptr ? title : "") {
  titleCString_ = title_;
  content_ = PixelsOf(BRect(0, 0, frame.Width(), frame.Height()));
}

WindowThread::~WindowThread() {
  RequestEnd();
  Join();
}

// --- views ---------------------------------------------------------------------------------

void WindowThread::AddChild(BView* view, BView* before) {
  if (view == nullptr || view->Parent() != nullptr || view->Window() != nullptr) return;
  auto position = std::find_if(children_.begin(), children_.end(),
                               [before](const auto& child) { return child.get() == before; });
  children_.insert(position, std::unique_ptr<BView>(view));
  view->AttachTo(&window_);
  Invalidate(VisibleArea(view));
}

bool WindowThread::RemoveChild(BView* view) {
  auto position = std::find_if(children_.begin(), children_.end(),
                               [view](const auto& child) { return child.get() == view; });
  if (position == children_.end()) return false;
  Invalidate(VisibleArea(view));
  view->DetachFromWindow();
  ForgetView(view);
  position->release();
  children_.erase(position);
  return true;
}

BView* WindowThread::ChildAt(int32 index) const {
  if (index < 0 || index >= CountChildren()) return nullptr;
  return children_[static_cast<size_t>(index)].get();
}

BView* WindowThread::FindView(const char* name) const {
  for (const auto& child : children_) {
    if (BView* found = child->FindView(name)) return found;
  }
  return nullptr;
}

void WindowThread::ForgetView(const BView* view) { mouse_.Forget(view); }

IntRect WindowThread::VisibleArea(const BView* view) const {
  IntRect area = content_;
  for (const BView* v = view; v != nullptr; v = v->Parent()) {
    area = area & PixelsOf(v->ConvertToWindow(v->Bounds()));
  }
  return area;
}

IntRect WindowThread::DrawingClip(const BView* view) const {
  if (store_.pixels == nullptr) return {};
  IntRect clip = VisibleArea(view);
  if (updating_) clip = clip & updateClip_;
  return clip;
}

BView* WindowThread::ViewAt(int32 x, int32 y) const {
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

bool WindowThread::HasPulseViews() const {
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

BRect WindowThread::Frame() const {
  std::lock_guard lock(stateMutex_);
  return frame_;
}

void WindowThread::SetFrame(BRect frame) {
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
      surface_->Resize(content_.Width() * scale_, content_.Height() * scale_);
      store_ = surface_->Store();
      damage_.Clear();
    }
    invalid_.Clear();
    invalid_.Include(content_);
  }
  if (surface_ != nullptr && (old.left != frame.left || old.top != frame.top)) {
    surface_->MoveTo(int32(std::lround(frame.left)) * scale_,
                     int32(std::lround(frame.top)) * scale_);
  }
}

std::string WindowThread::Title() const {
  std::lock_guard lock(stateMutex_);
  return title_;
}

void WindowThread::SetTitle(const char* title) {
  {
    std::lock_guard lock(stateMutex_);
    title_ = title != nullptr ? title : "";
    titleCString_ = title_;
  }
  if (surface_ != nullptr) surface_->SetTitle(Title());
}

bool WindowThread::OnLoopThread() const {
  return !display_.ThreadedWindows() || window_.IsLoopThread() ||
         !threadStarted_.load(std::memory_order_acquire);
}

void WindowThread::Show() {
  bool first;
  {
    std::lock_guard lock(stateMutex_);
    ++showLevel_;
    first = !everShown_;
    everShown_ = true;
  }
  if (first && display_.ThreadedWindows()) {
    // Made here rather than on the window's thread, so that a window that cannot open (no
    // descriptor, connection or memory left) says so to whoever showed it.
    {
      ScopedLock lock(window_);
      EnsureSurface();
    }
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

void WindowThread::Hide() {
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

bool WindowThread::IsHidden() const {
  std::lock_guard lock(stateMutex_);
  return showLevel_ <= 0;
}

void WindowThread::ApplyVisibility() {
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

void WindowThread::Activate() {
  if (!OnLoopThread()) {
    window_.PostMessage(kActivateWindow);
    return;
  }
  ScopedLock lock(window_);
  if (surface_ == nullptr) return;
  ApplyVisibility();
  surface_->Raise();
}

void WindowThread::EnsureSurface() {
  if (surface_ != nullptr || ended_.load(std::memory_order_acquire)) return;
  SurfaceSpec spec;
  const BRect frame = Frame();
  spec.x = int32(std::lround(frame.left)) * scale_;
  spec.y = int32(std::lround(frame.top)) * scale_;
  spec.width = content_.Width() * scale_;
  spec.height = content_.Height() * scale_;
  spec.title = Title();
  spec.flags = window_.Flags();
  spec.wmClassName = ClassName();
  spec.wmClassClass = Capitalised(spec.wmClassName);
  spec.appId = ApplicationIdOf(be_app != nullptr ? be_app->Signature() : nullptr);
  surface_ = display_.CreateSurface(spec);
  store_ = surface_->Store();
  invalid_.Include(content_);
}

void WindowThread::SetPulseRate(bigtime_t rate) {
  pulseRate_ = rate > 0 ? rate : 0;
  if (threadStarted_.load(std::memory_order_acquire)) {
    schedule_.Start(pulseRate_, MonotonicMicroseconds());
  }
}

// --- ending ----------------------------------------------------------------------------------

void WindowThread::Quit() {
  if (!OnLoopThread()) {
    window_.PostMessage(kQuitWindow);
    return;
  }
  if (quitting_.exchange(true)) return;
  const bool quitsApplication = (window_.Flags() & B_QUIT_ON_WINDOW_CLOSE) != 0;
  if (!threadStarted_.load(std::memory_order_acquire)) {
    ScopedLock lock(window_);
    EndOnLoopThread();
  }
  if (quitsApplication && be_app != nullptr) be_app->PostMessage(B_QUIT_REQUESTED);
}

void WindowThread::RequestEnd() {
  quitting_.store(true);
  if (threadStarted_.load(std::memory_order_acquire)) {
    window_.Wake();
    return;
  }
  ScopedLock lock(window_);
  EndOnLoopThread();
}

void WindowThread::Join() {
  std::thread thread;
  {
    std::lock_guard lock(stateMutex_);
    thread.swap(thread_);
  }
  if (thread.joinable()) thread.join();
}

bool WindowThread::JoinUntil(std::chrono::steady_clock::time_point deadline) {
  std::thread thread;
  {
    std::lock_guard lock(stateMutex_);
    thread.swap(thread_);
  }
  if (!thread.joinable()) return true;
  bool finished;
  {
    std::unique_lock lock(finishMutex_);
    finished = threadFinished_.wait_until(lock, deadline, [this] { return finished_; });
  }
  if (finished) {
    thread.join();
  } else {
    thread.detach();
  }
  return finished;
}

void WindowThread::EndOnLoopThread() {
  if (ended_.load(std::memory_order_acquire)) return;
  mouse_.Reset();
  window_.CloseQueue();
  surface_.reset();
  store_ = {};
  mapped_ = false;
  ended_.store(true, std::memory_order_release);
  if (be_app != nullptr) be_app->WindowEnded(&window_);
}

// --- the loop --------------------------------------------------------------------------------

void WindowThread::StartThread() {
  std::lock_guard lock(stateMutex_);
  threadStarted_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread([this] { ThreadMain(); });
  } catch (const std::system_error& failure) {
    threadStarted_.store(false, std::memory_order_release);
    throw std::system_error(failure.code(), "cannot start the thread of window \"" + title_ +
                                                "\" (out of threads, or of memory for its stack)");
  }
}

void WindowThread::ThreadMain() {
  window_.SetLoopThread(std::this_thread::get_id());
  {
    ScopedLock lock(window_);
    EnsureSurface();
    ApplyVisibility();
    schedule_.Start(pulseRate_, MonotonicMicroseconds());
  }
  // The first turn reads everything; later ones only what their wait found readable, so a
  // timed wake-up reads nothing but the clock.
  Readable readable{true, true};
  while (!quitting_.load(std::memory_order_acquire)) {
    bigtime_t wait;
    bool inputWaiting;
    {
      ScopedLock lock(window_);
      const bool pulses = HasPulseViews();
      Turn(schedule_.TakeDue(MonotonicMicroseconds()) && pulses, readable);
      if (surface_ != nullptr && surface_->IsGone()) Quit();
      wait = pulses ? schedule_.WaitTime(MonotonicMicroseconds()) : PulseSchedule::kNever;
      inputWaiting = surface_ != nullptr && surface_->HasQueuedEvents();
    }
    if (quitting_.load(std::memory_order_acquire)) break;
    readable = inputWaiting ? Readable{false, false} : WaitForWork(wait);
  }
  {
    ScopedLock lock(window_);
    EndOnLoopThread();
  }
  std::lock_guard lock(finishMutex_);
  finished_ = true;
  threadFinished_.notify_all();
}

WindowThread::Readable WindowThread::WaitForWork(bigtime_t wait) {
  pollfd fds[2] = {{window_.WakeFd(), POLLIN, 0}, {-1, POLLIN, 0}};
  nfds_t count = 1;
  bool deferred = false;
  {
    ScopedLock lock(window_);
    if (surface_ != nullptr && surface_->EventDescriptor() >= 0) {
      fds[1].fd = surface_->EventDescriptor();
      deferred = wait != PulseSchedule::kNever && pulseRate_ <= kLongestDeferral &&
                 surface_->CanWaitForPulse();
      // poll() reports an error or hang-up whatever is asked for.
      if (deferred) fds[1].events = 0;
      if (surface_->WaitsToWrite()) fds[1].events |= POLLOUT;
      count = 2;
    }
  }
  timespec timeout;
  timespec* timeoutPointer = nullptr;
  if (wait != PulseSchedule::kNever) {
    timeout.tv_sec = time_t(wait / 1000000);
    timeout.tv_nsec = long(wait % 1000000) * 1000;
    timeoutPointer = &timeout;
  }
  // EINTR simply ends the wait early; the loop works out what is due.
  if (ppoll(fds, count, timeoutPointer, nullptr) <= 0) return {false, deferred};
  // An error or hang-up on the display counts as readable: reading it is what reports it.
  return {fds[0].revents != 0, deferred || (count > 1 && fds[1].revents != 0)};
}

// A turn reads a bounded amount of input, so whatever arrives, a due pulse follows it.
void WindowThread::Turn(bool pulse, Readable readable) {
  if (surface_ != nullptr) surface_->ReadEvents(*this, readable.display);
  // Cleared before the queue is taken, so that a post after that wakes the next wait.
  if (readable.wake) window_.ClearWake();
  window_.DispatchQueued();
  if (pulse && !ended_.load(std::memory_order_acquire)) PulseViews();
  UpdateInvalid();
  Present();
}

void WindowThread::PulseViews() {
  const auto pulseAll = [](const std::vector<std::unique_ptr<BView>>& views,
                           const auto& self) -> void {
    // By index: a Pulse() may add views.
    for (size_t i = 0; i < views.size(); ++i) {
      BView* view = views[i].get();
      if ((view->Flags() & B_PULSE_NEEDED) != 0) view->Pulse();
      if (i < views.size() && views[i].get() == view) self(view->children_, self);
    }
  };
  pulseAll(children_, pulseAll);
}

void WindowThread::Invalidate(const IntRect& windowArea) {
  const IntRect area = windowArea & content_;
  if (area.IsEmpty()) return;
  invalid_.Include(area);
  if (!OnLoopThread()) window_.Wake();
}

PixelStore WindowThread::Store() {
  if (store_.IsTurned()) {
    if (surface_ != nullptr) surface_->PrepareStore();
    TurnRingBack();
  }
  return store_;
}

void WindowThread::MoveStore(const IntRect& logicalSource, int32 logicalDx, int32 logicalDy,
                             bool vacatedRedrawn) {
  const IntRect source = ToDevice(logicalSource);
  const int32 dx = logicalDx * scale_;
  const int32 dy = logicalDy * scale_;
  const IntRect band = source | source.Offset(dx, dy);
  const bool sideways = dy == 0 && dx != 0 && std::abs(dx) < source.Width();
  if (sideways && vacatedRedrawn && (band == store_.ring || !store_.IsTurned())) {
    // The band's columns turn by dx; what falls off one end comes back at the other, where it
    // is drawn afresh. The screen is moved by a copy as before.
    const int32 width = band.Width();
    store_.ring = band;
    store_.ringShift = ((store_.ringShift - dx) % width + width) % width;
  } else {
    if (surface_ != nullptr) surface_->PrepareStore();
    if (store_.IsTurned() && band.Intersects(store_.ring)) TurnRingBack();
    MovePixels(source, dx, dy);
  }
  damage_.RecordCopy(source, dx, dy);
  invalid_.IncludeMovedPart(logicalSource, logicalDx, logicalDy);
}

void WindowThread::MovePixels(const IntRect& from, int32 dx, int32 dy) {
  const size_t bytes = size_t(from.Width()) * sizeof(uint32);
  const auto moveRow = [&](int32 y) {
    std::memmove(store_.Row(y + dy) + from.left + dx, store_.Row(y) + from.left, bytes);
  };
  if (dy > 0) {
    for (int32 y = from.bottom - 1; y >= from.top; --y) moveRow(y);
  } else {
    for (int32 y = from.top; y < from.bottom; ++y) moveRow(y);
  }
}

void WindowThread::TurnRingBack() {
  const IntRect& ring = store_.ring;
  for (int32 y = ring.top; y < ring.bottom; ++y) {
    uint32* row = store_.Row(y);
    std::rotate(row + ring.left, row + ring.left + store_.ringShift, row + ring.right);
  }
  store_.ringShift = 0;
}

void WindowThread::UpdateInvalid() {
  if (invalid_.IsEmpty() || store_.pixels == nullptr) return;
  const PixelRegion region = invalid_;
  invalid_.Clear();
  updating_ = true;
  for (const IntRect& area : region) {
    FillUncovered(area);
    for (size_t i = 0; i < children_.size(); ++i) DrawTree(children_[i].get(), area);
  }
  updating_ = false;
}

void WindowThread::DrawTree(BView* view, const IntRect& area) {
  const IntRect visible = VisibleArea(view) & area;
  if (visible.IsEmpty()) return;
  FillViewColor(view, visible);
  if ((view->Flags() & B_WILL_DRAW) != 0) {
    updateClip_ = visible;
    view->Draw(view->ConvertFromWindow(RectOf(visible)));
  }
  for (size_t i = 0; i < view->children_.size(); ++i) {
    DrawTree(view->children_[i].get(), area);
  }
}

void WindowThread::FillViewColor(const BView* view, const IntRect& area) {
  if (view->ViewColor() == B_TRANSPARENT_32_BIT) return;
  FillStore(area, PixelWord(view->ViewColor()));
}

// Parts of a window that no view covers show the default view colour, never what the store
// happened to hold. An area inside one top-level view (a graph's new column) needs nothing.
void WindowThread::FillUncovered(const IntRect& area) {
  for (const auto& child : children_) {
    if (VisibleArea(child.get()).Contains(area)) return;
  }
  FillStore(area, PixelWord(BView::kDefaultViewColor));
}

void WindowThread::FillStore(const IntRect& area, uint32 word) {
  const IntRect device = ToDevice(area);
  store_.ForEachPiece(device, [this, word](const IntRect& stored, int32) {
    for (int32 y = stored.top; y < stored.bottom; ++y) {
      std::fill(store_.Row(y) + stored.left, store_.Row(y) + stored.right, word);
    }
  });
  damage_.MarkDirty(device);
}

void WindowThread::Present() {
  if (surface_ == nullptr || damage_.IsEmpty()) return;
  surface_->Present(damage_, store_);
  damage_.Clear();
}

// --- input from the display -------------------------------------------------------------------

// The screen lost the area as it stood before the copies still waiting to be presented; they
// will carry the loss along when they are replayed on it.
void WindowThread::ScreenLost(const IntRect& area) {
  PixelRegion lost;
  lost.Include(area & ToDevice(content_));
  for (const Damage::Copy* copy = damage_.CopiesBegin(); copy != damage_.CopiesEnd(); ++copy) {
    lost.IncludeMovedPart(copy->source, copy->dx, copy->dy);
  }
  for (const IntRect& part : lost) damage_.MarkDirty(part);
}

// What the screen shows there must come from the store again, exactly as after a loss.
void WindowThread::PresentAgain(const IntRect& area) { ScreenLost(area); }

void WindowThread::CloseRequested() {
  if ((window_.Flags() & B_NOT_CLOSABLE) != 0) return;
  window_.PostMessage(B_QUIT_REQUESTED);
}

void WindowThread::MovedTo(int32 x, int32 y) {
  std::lock_guard lock(stateMutex_);
  frame_.OffsetTo(float(FloorDivide(x, scale_)), float(FloorDivide(y, scale_)));
}

void WindowThread::Mouse(const MouseEvent& deviceEvent) {
  MouseEvent event = deviceEvent;
  event.x = FloorDivide(deviceEvent.x, scale_);
  event.y = FloorDivide(deviceEvent.y, scale_);
  const bool needsViewUnder = event.kind == MouseEvent::Kind::Down ||
                              (event.kind == MouseEvent::Kind::Moved && !mouse_.IsCapturing());
  mouse_.Handle(event, needsViewUnder ? ViewAt(event.x, event.y) : nullptr);
}

// --- internal messages ------------------------------------------------------------------------

bool WindowThread::HandleInternal(BMessage* message) {
  switch (message->what) {
    case kApplyVisibility:
      EnsureSurface();
      ApplyVisibility();
      return true;
    case kActivateWindow: Activate(); return true;
    case kQuitWindow: Quit(); return true;
    default: return false;
  }
}

}  // namespace kestrin
