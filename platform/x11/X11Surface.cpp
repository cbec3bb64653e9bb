#include "platform/x11/X11Surface.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <xcb/shm.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "platform/InterfaceDefs.h"
#include "platform/x11/X11EventCast.h"

namespace kestrin {

namespace {

std::atomic<bool> gLastUsedSharedMemory{false};

// Losing the connection of a window that quits the program when closed ends the program; any
// other window just goes away.
X11Loss LossFor(const SurfaceSpec& spec) {
  return (spec.flags & B_QUIT_ON_WINDOW_CLOSE) != 0 ? X11Loss::EndsTheProgram
                                                    : X11Loss::EndsItsWindow;
}

IntRect AreaOf(int x, int y, int width, int height) {
  return {int32(x), int32(y), int32(x + width), int32(y + height)};
}

}  // namespace

bool X11Surface::LastCreatedUsesSharedMemory() { return gLastUsedSharedMemory.load(); }

X11Surface::X11Surface(const SurfaceSpec& spec, std::shared_ptr<PendingActivation> launch)
    : launch_(std::move(launch)),
      connection_(LossFor(spec)),
      xcb_(TakeEventQueue(XDisplay())),
      visual_(XDisplay()),
      format_(visual_.PixelFormat(XDisplay())),
      completionEvent_(CompletionEventOf(XDisplay())),
      window_(XDisplay(), visual_, spec),
      upload_(MakeUpload(window_.Width(), window_.Height())),
      socketBuffer_(SocketBufferOf(XDisplay())),
      lastIssued_(NextRequest(XDisplay())) {
  gLastUsedSharedMemory.store(upload_->IsShared());
  XFlush(XDisplay());
}

// Before anything is read. Handing the socket back to XCB makes Xlib take it again with its
// errors set aside for it, so that Xlib's checked requests still see their errors.
xcb_connection_t* X11Surface::TakeEventQueue(Display* display) {
  XSetEventQueueOwner(display, XCBOwnsEventQueue);
  xcb_connection_t* connection = XGetXCBConnection(display);
  xcb_flush(connection);
  return connection;
}

size_t X11Surface::SocketBufferOf(Display* display) {
  int buffer = 0;
  socklen_t size = sizeof buffer;
  if (getsockopt(ConnectionNumber(display), SOL_SOCKET, SO_SNDBUF, &buffer, &size) != 0 ||
      buffer <= 0) {
    buffer = kAssumedSocketBuffer;
  }
  return size_t(buffer);
}

int X11Surface::EventDescriptor() const { return ConnectionNumber(XDisplay()); }

bool X11Surface::IsGone() const { return connection_.Lost() || window_.IsDestroyed(); }

// A repaint owed until the socket takes output again also ends the sleep.
SurfaceWait X11Surface::BeforeSleep(bigtime_t) {
  const bool owes = owesRepaint_ || !owed_.IsEmpty();
  return {short(POLLIN | (owes ? POLLOUT : 0)), HasQueuedEvents()};
}

bool X11Surface::HasQueuedEvents() {
  if (held_ == nullptr) held_.reset(xcb_poll_for_queued_event(xcb_));
  return held_ != nullptr;
}

// What XCB already holds first; the socket is read (once) only when it was seen readable and
// that is used up.
X11Surface::Event X11Surface::NextEvent(bool& mayRead) {
  if (held_ != nullptr) return std::move(held_);
  Event event(xcb_poll_for_queued_event(xcb_));
  if (event == nullptr && mayRead) {
    mayRead = false;
    event.reset(xcb_poll_for_event(xcb_));
  }
  return event;
}

void X11Surface::ReadEvents(SurfaceEvents& events, bool readable) {
  listener_ = &events;
  // XCB also reads while it writes, when the server is slow to take our requests: what it
  // holds came off the socket as much as what the socket holds.
  inputArrived_ = readable || HasQueuedEvents();
  if (owesRepaint_) {
    owesRepaint_ = false;
    PresentAllAgain(events);
  }
  for (const IntRect& part : owed_) events.PresentAgain(part);
  owed_.Clear();
  window_.BeginBatch();
  bool mayRead = readable;
  for (int i = 0; i < kEventsPerTurn; ++i) {
    const Event event = NextEvent(mayRead);
    if (event == nullptr) break;
    Handle(*event, events);
  }
  if (xcb_connection_has_error(xcb_)) ConnectionLost();
  EndBatch(events);
}

// What the batch's events ask of the server, once for all of them: however many exposures came,
// the batch writes the same few requests.
void X11Surface::EndBatch(SurfaceEvents& events) {
  unread_ = Unread();
  const bool mayWrite = MayWrite();
  if (mayWrite) FillBeyondContent();
  window_.EndBatch(events, mayWrite);
}

void X11Surface::PrepareStore() {
  if (!upload_->IsBusy()) return;
  if (listener_ != nullptr) window_.BeginBatch();
  // No completion comes for an upload to a window another client destroyed: its destruction
  // ends the wait too.
  while (upload_->IsBusy() && !IsGone()) {
    Event event = held_ != nullptr ? std::move(held_) : Event(xcb_wait_for_event(xcb_));
    if (event == nullptr) {
      ConnectionLost();
      return;
    }
    if (listener_ != nullptr) {
      Handle(*event, *listener_);
    } else if ((event->response_type & 0x7F) == completionEvent_) {
      upload_->Completed(As<xcb_shm_completion_event_t>(*event).shmseg);
    } else if (window_.IsDestructionOf(*event)) {
      held_ = std::move(event);  // for ReadEvents to take
      return;
    }
  }
  if (listener_ != nullptr) EndBatch(*listener_);
}

void X11Surface::Sync() {
  X11ExtensionGuard guard;
  XSync(XDisplay(), False);
}

void X11Surface::Resize(int32 width, int32 height) {
  if (IsGone()) return;
  X11ExtensionGuard guard;
  PrepareStore();
  width = std::max(width, 1);
  height = std::max(height, 1);
  upload_.reset();
  upload_ = MakeUpload(width, height);
  owed_.Clear();  // all of the new size is presented
  window_.Resize(width, height);
}

void X11Surface::Present(const Damage& damage, const PixelStore& store) {
  if (IsGone()) return;  // the window ends after this turn
  // Nothing reaches a window no one can see; it is presented whole when it shows again.
  if (!OnScreen()) return;
  // Nor while the server holds our requests back: XCB would read its events for as long as
  // writing took, without bound. Presented whole once it takes them again.
  if (!MayWrite()) {
    owesRepaint_ = true;
    return;
  }
  X11ExtensionGuard guard;
  for (const Damage::Copy* copy = damage.CopiesBegin(); copy != damage.CopiesEnd(); ++copy) {
    lastIssued_ = Widened(window_.Copy(*copy));
    history_.Issued(lastIssued_, *copy);
  }
  // What does not fit is presented in the next turns, each once the socket takes it; a row at
  // least, so that every such turn gets on.
  size_t socketBytes = std::max(SocketRoom(), size_t(window_.Width()) * 4);
  for (const IntRect& area : damage.Dirty()) {
    owed_.Include(upload_->Send(window_.Id(), window_.Gc(), area, store, socketBytes));
  }
  xcb_flush(xcb_);
}

void X11Surface::Map() {
  X11ExtensionGuard guard;
  window_.Map(launch_->Take());
}

void X11Surface::Unmap() {
  X11ExtensionGuard guard;
  window_.Unmap();
}

void X11Surface::Raise() {
  X11ExtensionGuard guard;
  window_.Raise(launch_->Take());
}

void X11Surface::SetTitle(const std::string& title) {
  X11ExtensionGuard guard;
  window_.SetTitle(title);
}

void X11Surface::MoveTo(int32 x, int32 y) {
  X11ExtensionGuard guard;
  window_.MoveTo(x, y);
}

int X11Surface::CompletionEventOf(Display* display) {
  return XShmQueryExtension(display) ? XShmGetEventBase(display) + ShmCompletion : -1;
}

std::unique_ptr<X11Upload> X11Surface::MakeUpload(int32 width, int32 height) const {
  return std::make_unique<X11Upload>(XDisplay(), visual_, format_, width, height);
}

void X11Surface::Handle(const xcb_generic_event_t& event, SurfaceEvents& events) {
  const unsigned long serial = Widened(event.full_sequence);
  history_.CaughtUp(serial);
  const bool wasOnScreen = OnScreen();
  const int type = event.response_type & 0x7F;
  if (type == XCB_EXPOSE) {
    const auto& e = As<xcb_expose_event_t>(event);
    NoteBeyondContent(AreaOf(e.x, e.y, e.width, e.height));
    Lost(event.full_sequence, AreaOf(e.x, e.y, e.width, e.height), events);
  } else if (type == XCB_GRAPHICS_EXPOSURE) {
    const auto& e = As<xcb_graphics_exposure_event_t>(event);
    Lost(event.full_sequence, AreaOf(e.x, e.y, e.width, e.height), events);
  } else if (type == XCB_VISIBILITY_NOTIFY) {
    VisibilityChanged(As<xcb_visibility_notify_event_t>(event).state, events);
  } else if (type == completionEvent_) {
    upload_->Completed(As<xcb_shm_completion_event_t>(event).shmseg);
  } else if (type == XCB_UNMAP_NOTIFY) {
    window_.Handle(event, events);
    visibility_ = Visibility::Unknown;  // told afresh when mapped again
    window_.SetCopyExposures(true);
  } else if (type != 0) {  // errors of our own requests mean nothing to the window
    window_.Handle(event, events);
  }
  if (!wasOnScreen && OnScreen()) PresentAllAgain(events);
}

// Copies ask for the pixels they could not find only while the window is partly covered. A
// copy sent before we knew that it became covered may have lost pixels unreported: everything
// is presented again, after it.
void X11Surface::VisibilityChanged(uint8 state, SurfaceEvents& events) {
  const Visibility before = visibility_;
  switch (state) {
    case XCB_VISIBILITY_UNOBSCURED: visibility_ = Visibility::Unobscured; break;
    case XCB_VISIBILITY_PARTIALLY_OBSCURED: visibility_ = Visibility::PartlyObscured; break;
    default: visibility_ = Visibility::FullyObscured; break;
  }
  window_.SetCopyExposures(visibility_ != Visibility::Unobscured);
  if (before == Visibility::Unobscured && visibility_ == Visibility::PartlyObscured) {
    LostAll(events);
  }
}

// A server that sends us input faster than we read it stops reading our requests until we
// catch up. A socket that holds so much unread that it no longer polls writable is one XCB would
// wait on before writing more, reading events all the while; the wait for output that a
// held-back present asks for ends once it takes requests again. A quiet one takes our requests
// at once, so only a busy one is asked.
bool X11Surface::MayWrite() const {
  if (IsQuiet()) return true;
  pollfd socket{ConnectionNumber(XDisplay()), POLLOUT, 0};
  return poll(&socket, 1, 0) == 1 && (socket.revents & POLLOUT) != 0;
}

// Nothing came in this turn and the server had read all we sent when the turn's events were
// read. (Where the socket cannot say how much it holds unread, what came in alone tells.) Asked
// once a turn, so that a pulse costs one system call for it: the server only reads more since.
bool X11Surface::IsQuiet() const { return !inputArrived_ && unread_ == 0; }

size_t X11Surface::Unread() const {
  int unread = 0;
  if (ioctl(ConnectionNumber(XDisplay()), SIOCOUTQ, &unread) != 0 || unread < 0) return 0;
  return size_t(unread);
}

// Bytes the socket takes before it stops polling writable (Linux: while it holds at most a
// quarter of its buffer unread). XCB polls before each write it makes and writes only once the
// socket polls writable, reading events until then: a present that outgrew this would have the
// rest of its writes wait on the server, with events pouring in. Each write also costs the socket
// some bookkeeping beyond its bytes, which the margin covers. A present of kLeastRoom fits in
// XCB's output buffer and goes out in the one write of its flush, which a socket that polls
// writable takes: so every present that may write sends something, and a socket that polls
// writable with little room left does not wake the window over and over for nothing. On a quiet
// socket the server reads as we write, and nothing comes in to be read meanwhile: there a
// present is not held back.
size_t X11Surface::SocketRoom() const {
  if (IsQuiet()) return std::numeric_limits<size_t>::max();
  const size_t taken = unread_ + kWriteMargin;
  const size_t writable = socketBuffer_ / 4;
  return std::max(writable > taken ? writable - taken : 0, kLeastRoom);
}

bool X11Surface::OnScreen() const {
  return window_.IsMapped() && visibility_ != Visibility::FullyObscured;
}

// A window manager may make the window larger than its content (fullscreen, which some offer
// for every window whatever its size hints): the content stays at the top left, and the rest
// takes the colour of the content's top left pixel (the graph window's label strip) rather than
// whatever the server left there. The exposures of a batch are filled together once it is read:
// a flood of them costs one fill.
void X11Surface::NoteBeyondContent(const IntRect& exposed) {
  if (exposed.right <= window_.Width() && exposed.bottom <= window_.Height()) return;
  beyondContent_ = beyondContent_ | exposed;
}

void X11Surface::FillBeyondContent() {
  const IntRect exposed = std::exchange(beyondContent_, IntRect{});
  if (exposed.IsEmpty()) return;
  const PixelStore store = upload_->Store();
  if (store.pixels == nullptr || store.width == 0 || store.height == 0) return;
  const int32 width = window_.Width();
  const int32 height = window_.Height();
  const IntRect parts[] = {
      {std::max(exposed.left, width), exposed.top, exposed.right, exposed.bottom},
      {exposed.left, std::max(exposed.top, height), std::min(exposed.right, width),
       exposed.bottom}};
  xcb_rectangle_t rects[2];
  uint32 count = 0;
  for (const IntRect& r : parts) {
    if (r.IsEmpty()) continue;
    rects[count++] = {int16(r.left), int16(r.top), uint16(r.Width()), uint16(r.Height())};
  }
  if (count == 0) return;
  const auto gc = uint32(XGContextFromGC(window_.Gc()));
  const uint32 pixel = format_.PixelOf(*store.At(0, 0));
  xcb_change_gc(xcb_, gc, XCB_GC_FOREGROUND, &pixel);
  xcb_poly_fill_rectangle(xcb_, uint32(window_.Id()), gc, count, rects);
}

// Pixels the server lost (an exposure, or a copy from where nothing was to be had) when it had
// carried out our requests up to `sequence`. Copies we sent after that have moved the loss along
// with them.
void X11Surface::Lost(uint32 sequence, const IntRect& area, SurfaceEvents& events) {
  PixelRegion lost;
  lost.Include(area);
  if (!history_.Follow(Widened(sequence), lost)) {
    LostAll(events);
    return;
  }
  for (const IntRect& part : lost) events.ScreenLost(part);
}

void X11Surface::LostAll(SurfaceEvents& events) {
  events.ScreenLost({0, 0, window_.Width(), window_.Height()});
}

// Nothing was sent while the window was off the screen or the server held our requests back.
void X11Surface::PresentAllAgain(SurfaceEvents& events) {
  events.PresentAgain({0, 0, window_.Width(), window_.Height()});
}

// An event's 32-bit sequence number as the 64-bit serial nearest our last request.
unsigned long X11Surface::Widened(uint32 sequence) const {
  constexpr unsigned long kWrap = 1UL << 32;
  unsigned long wide = (lastIssued_ & ~(kWrap - 1)) | sequence;
  if (wide > lastIssued_ + kWrap / 2 && wide >= kWrap) wide -= kWrap;
  if (wide + kWrap / 2 < lastIssued_) wide += kWrap;
  return wide;
}

// XCB saw the connection go. Xlib's next round trip reports it as every other loss is.
// Once is enough: after that every request of Xlib's on it only complains.
void X11Surface::ConnectionLost() {
  if (!connection_.Lost()) XSync(XDisplay(), False);
}

}  // namespace kestrin
