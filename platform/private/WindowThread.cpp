#include "platform/private/WindowThread.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/AppDefs.h"
#include "platform/Application.h"
#include "platform/Message.h"
#include "platform/RoundHalfAway.h"
#include "platform/Window.h"
#include "platform/private/ApplicationId.h"
#include "platform/private/DisplayChoice.h"
#include "platform/private/StartBudget.h"
#include "platform/private/ThreadWithRoom.h"
#include "platform/private/WindowRegistry.h"

namespace kestrin {

namespace {

// Window messages of the kit's own, handled before any handler sees them.
enum : uint32 {
  kApplyVisibility = FourCharCode("_wVS"),
  kActivateWindow = FourCharCode("_wAC"),
  kQuitWindow = FourCharCode("_wQT"),
};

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

// Device to logical pixels: a point anywhere inside a device block is that logical pixel, also
// left of and above the content, where the pointer may be while a view holds it.
int32 FloorDivide(int32 value, int32 divisor) {
  const int32 quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

}  // namespace

WindowThread::WindowThread(BWindow& window, LoopControl& loop, BRect frame, const char* title,
                           DisplayBackend& display)
    : window_(window),
      loop_(loop),
      display_(display),
      scale_(display.Scale()),
      stepped_(WindowsAreStepped()),
      state_(frame, title),
      views_(window, *this, PixelsOf(BRect(0, 0, frame.Width(), frame.Height()))) {
  WindowRegistry::Get().Add(*this);
}

WindowThread::~WindowThread() {
  RequestEnd();
  Join();
  WindowRegistry::Get().Remove(*this);
}

// --- views ---------------------------------------------------------------------------------

// --- views ---------------------------------------------------------------------------------

IntRect WindowThread::DrawingClip(const BView* view) const {
  return store_.HasPixels() ? views_.DrawingClip(view) : IntRect{};
}

void WindowThread::PulseViews() { views_.Pulse(); }

void WindowThread::UpdateInvalid() {
  if (store_.HasPixels()) views_.Redraw(store_, scale_);
}

// --- frame, title, visibility ---------------------------------------------------------------

void WindowThread::SetFrame(BRect frame) {
  const BRect old = state_.SetFrame(frame);
  const IntRect newContent = PixelsOf(BRect(0, 0, frame.Width(), frame.Height()));
  if (!(newContent == views_.Content())) {
    views_.SetContent(newContent);
    store_.Resize(newContent.Width() * scale_, newContent.Height() * scale_);
  }
  if (surface_ != nullptr && (old.left != frame.left || old.top != frame.top)) {
    surface_->MoveTo(int32(RoundHalfAway(frame.left)) * scale_,
                     int32(RoundHalfAway(frame.top)) * scale_);
  }
}

void WindowThread::SetTitle(const char* title) {
  state_.SetTitle(title);
  if (surface_ != nullptr) surface_->SetTitle(state_.Title());
}

bool WindowThread::OnLoopThread() const {
  return stepped_ || window_.IsLoopThread() || !threadStarted_.load(std::memory_order_acquire);
}

void WindowThread::Show() {
  const bool first = state_.CountShow();
  if (first && !stepped_) {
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
  state_.CountHide();
  if (OnLoopThread()) {
    ScopedLock lock(window_);
    ApplyVisibility();
  } else {
    window_.PostMessage(kApplyVisibility);
  }
}

void WindowThread::ApplyVisibility() {
  if (surface_ == nullptr) return;
  const bool wanted = !state_.IsHidden();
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

void WindowThread::PassActivationOn() {
  if (!OnLoopThread() || surface_ == nullptr) return;
  surface_->PassActivationOn();
}

void WindowThread::EnsureSurface() {
  if (surface_ != nullptr || ended_.load(std::memory_order_acquire)) return;
  SurfaceSpec spec;
  const BRect frame = state_.Frame();
  spec.x = int32(RoundHalfAway(frame.left)) * scale_;
  spec.y = int32(RoundHalfAway(frame.top)) * scale_;
  spec.width = views_.Content().Width() * scale_;
  spec.height = views_.Content().Height() * scale_;
  spec.title = state_.Title();
  spec.flags = window_.Flags();
  spec.wmClassName = ClassName();
  spec.wmClassClass = Capitalised(spec.wmClassName);
  spec.appId = ApplicationIdOf(be_app != nullptr ? be_app->Signature() : nullptr);
  CheckDescriptorsLeft(display_.DescriptorsPerWindow(), "open a window");
  surface_ = display_.CreateSurface(spec);
  store_.Attach(surface_.get());
  if (surface_->EventDescriptor() >= 0) {
    poller_.Watch(surface_->EventDescriptor(), POLLIN, [this](short) { seen_.display = true; });
  }
  views_.InvalidateAll();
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
    loop_.Wake();
    return;
  }
  ScopedLock lock(window_);
  EndOnLoopThread();
}

void WindowThread::Join() {
  std::thread thread;
  {
    std::lock_guard lock(threadMutex_);
    thread.swap(thread_);
  }
  if (thread.joinable()) thread.join();
}

bool WindowThread::JoinUntil(std::chrono::steady_clock::time_point deadline) {
  std::thread thread;
  {
    std::lock_guard lock(threadMutex_);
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
  loop_.CloseQueue();
  if (surface_ != nullptr && surface_->EventDescriptor() >= 0) {
    poller_.Unwatch(surface_->EventDescriptor());
  }
  store_.Attach(nullptr);
  surface_.reset();
  mapped_ = false;
  ended_.store(true, std::memory_order_release);
  WindowRegistry::Get().Ended(*this);
}

// --- the loop --------------------------------------------------------------------------------

void WindowThread::StartThread() {
  std::lock_guard lock(threadMutex_);
  threadStarted_.store(true, std::memory_order_release);
  try {
    thread_ = StartThreadWithRoom([this] { ThreadMain(); });
  } catch (const std::system_error& failure) {
    threadStarted_.store(false, std::memory_order_release);
    throw std::system_error(failure.code(), "cannot start the thread of window \"" +
                                                state_.Title() +
                                                "\" (out of threads, or of memory for its stack)");
  }
}

void WindowThread::ThreadMain() {
  loop_.SetLoopThread(std::this_thread::get_id());
  {
    ScopedLock lock(window_);
    EnsureSurface();
    ApplyVisibility();
    schedule_.Start(pulseRate_, MonotonicMicroseconds());
    pulses_ = views_.HasPulseViews();
  }
  poller_.Watch(loop_.WakeFd(), POLLIN, [this](short) { seen_.wake = true; });
  poller_.AddHook([this](DescriptorPoller::Sleep& sleep) { PrepareSleep(sleep); });
  // The first cycle reads everything; later ones only what their sleep found readable, so a
  // timed wake-up reads nothing but the clock.
  ReadableDescriptors readable;
  while (!quitting_.load(std::memory_order_acquire)) {
    {
      ScopedLock lock(window_);
      Cycle(schedule_.TakeDue(MonotonicMicroseconds()) && pulses_, readable);
      pulses_ = views_.HasPulseViews();
      if (surface_ != nullptr && surface_->IsGone()) Quit();
    }
    if (quitting_.load(std::memory_order_acquire)) break;
    seen_ = {false, false};
    poller_.RunOnce();
    readable = seen_;
  }
  {
    ScopedLock lock(window_);
    EndOnLoopThread();
  }
  std::lock_guard lock(finishMutex_);
  finished_ = true;
  threadFinished_.notify_all();
}

// Until the next pulse, or until the display or a message needs the window; not at all while
// the surface holds input already taken off its descriptor.
void WindowThread::PrepareSleep(DescriptorPoller::Sleep& sleep) {
  ScopedLock lock(window_);
  const bool pulses = pulses_;
  if (pulses) {
    const bigtime_t wait = schedule_.WaitTime(MonotonicMicroseconds());
    if (wait != PulseSchedule::kNever) sleep.AtMost(wait);
  }
  if (surface_ == nullptr || surface_->EventDescriptor() < 0) return;
  const bool pulsesSoon = pulses && schedule_.IsActive();
  const SurfaceWait wait = surface_->BeforeSleep(pulsesSoon ? pulseRate_ : PulseSchedule::kNever);
  if (wait.inputWaiting) {
    sleep.Skip();
    return;
  }
  poller_.SetEvents(surface_->EventDescriptor(), wait.events);
}

// A cycle reads a bounded amount of input, so whatever arrives, a due pulse follows it.
void WindowThread::Cycle(bool pulse, ReadableDescriptors readable) {
  if (surface_ != nullptr) surface_->ReadEvents(*this, readable.display);
  // Cleared before the queue is taken, so that a post after that wakes the next sleep.
  if (readable.wake) loop_.ClearWake();
  loop_.DispatchQueued();
  if (pulse && !ended_.load(std::memory_order_acquire)) PulseViews();
  UpdateInvalid();
  Present();
}

void WindowThread::ReadDisplayInput(bool readable) {
  if (surface_ != nullptr) surface_->ReadEvents(*this, readable);
}

void WindowThread::Invalidate(const IntRect& windowArea) {
  if (views_.Invalidate(windowArea) && !OnLoopThread()) loop_.Wake();
}

void WindowThread::MoveStore(const IntRect& logicalSource, int32 logicalDx, int32 logicalDy,
                             bool vacatedRedrawn) {
  store_.Move(ToDevice(logicalSource), logicalDx * scale_, logicalDy * scale_, vacatedRedrawn);
  views_.IncludeMoved(logicalSource, logicalDx, logicalDy);
}

// --- input from the display -------------------------------------------------------------------

void WindowThread::CloseRequested() {
  if ((window_.Flags() & B_NOT_CLOSABLE) != 0) return;
  window_.PostMessage(B_QUIT_REQUESTED);
}

void WindowThread::MovedTo(int32 x, int32 y) {
  state_.MoveFrameTo(float(FloorDivide(x, scale_)), float(FloorDivide(y, scale_)));
}

void WindowThread::ScreenSized(int32 width, int32 height) {
  // Only whole logical pixels: a part of one on screen cannot show what is drawn there.
  state_.SetScreenFrame(BRect(0, 0, float(width / scale_ - 1), float(height / scale_ - 1)));
}

void WindowThread::Mouse(const MouseEvent& deviceEvent) {
  MouseEvent event = deviceEvent;
  event.x = FloorDivide(deviceEvent.x, scale_);
  event.y = FloorDivide(deviceEvent.y, scale_);
  const bool needsViewUnder = event.kind == MouseEvent::Kind::Down ||
                              (event.kind == MouseEvent::Kind::Moved && !mouse_.IsCapturing());
  mouse_.Handle(event, needsViewUnder ? views_.ViewAt(event.x, event.y) : nullptr);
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
