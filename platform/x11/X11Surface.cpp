#include "platform/x11/X11Surface.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <atomic>

namespace kestrin {

namespace {

std::atomic<bool> gLastUsedSharedMemory{false};

IntRect AreaOf(int x, int y, int width, int height) {
  return {int32(x), int32(y), int32(x + width), int32(y + height)};
}

}  // namespace

bool X11Surface::LastCreatedUsesSharedMemory() { return gLastUsedSharedMemory.load(); }

X11Surface::X11Surface(const SurfaceSpec& spec)
    : visual_(XDisplay()),
      format_(visual_.PixelFormat(XDisplay())),
      completionEvent_(CompletionEventOf(XDisplay())),
      window_(XDisplay(), visual_, spec),
      upload_(MakeUpload(window_.Width(), window_.Height())) {
  gLastUsedSharedMemory.store(upload_->IsShared());
  XFlush(XDisplay());
}

int X11Surface::EventDescriptor() const { return ConnectionNumber(XDisplay()); }

bool X11Surface::HasQueuedEvents() { return XEventsQueued(XDisplay(), QueuedAlready) > 0; }

void X11Surface::ReadEvents(SurfaceEvents& events) {
  X11ExtensionGuard guard;
  while (XPending(XDisplay()) > 0) {
    XEvent event;
    XNextEvent(XDisplay(), &event);
    history_.CaughtUp(event.xany.serial);
    Handle(event, events);
  }
}

void X11Surface::PrepareStore() {
  X11ExtensionGuard guard;
  while (upload_->IsBusy()) {
    XEvent event;
    XIfEvent(XDisplay(), &event, &IsCompletionOf, reinterpret_cast<XPointer>(this));
    upload_->Completed();
  }
}

void X11Surface::Sync() {
  X11ExtensionGuard guard;
  XSync(XDisplay(), False);
}

void X11Surface::Resize(int32 width, int32 height) {
  X11ExtensionGuard guard;
  PrepareStore();
  width = std::max(width, 1);
  height = std::max(height, 1);
  upload_.reset();
  upload_ = MakeUpload(width, height);
  window_.Resize(width, height);
}

void X11Surface::Present(const Damage& damage) {
  X11ExtensionGuard guard;
  if (!window_.IsMapped()) return;  // an Expose follows the next map and brings it all back
  for (const Damage::Copy* copy = damage.CopiesBegin(); copy != damage.CopiesEnd(); ++copy) {
    history_.Issued(NextRequest(XDisplay()), *copy);
    window_.Copy(*copy);
  }
  for (const IntRect& area : damage.Dirty()) upload_->Send(window_.Id(), window_.Gc(), area);
  XFlush(XDisplay());
}

void X11Surface::Map() {
  X11ExtensionGuard guard;
  window_.Map();
}

void X11Surface::Unmap() {
  X11ExtensionGuard guard;
  window_.Unmap();
}

void X11Surface::Raise() {
  X11ExtensionGuard guard;
  window_.Raise();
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

Bool X11Surface::IsCompletionOf(Display*, XEvent* event, XPointer self) {
  return event->type == reinterpret_cast<X11Surface*>(self)->completionEvent_;
}

std::unique_ptr<X11Upload> X11Surface::MakeUpload(int32 width, int32 height) const {
  return std::make_unique<X11Upload>(XDisplay(), visual_, format_, width, height);
}

void X11Surface::Handle(XEvent& event, SurfaceEvents& events) {
  if (event.type == Expose) {
    const XExposeEvent& e = event.xexpose;
    Lost(e.serial, AreaOf(e.x, e.y, e.width, e.height), events);
  } else if (event.type == GraphicsExpose) {
    const XGraphicsExposeEvent& e = event.xgraphicsexpose;
    Lost(e.serial, AreaOf(e.x, e.y, e.width, e.height), events);
  } else if (event.type == completionEvent_) {
    upload_->Completed();
  } else {
    window_.Handle(event, events);
  }
}

// Pixels the server lost (an exposure, or a copy from where nothing was to be had) when it had
// carried out our requests up to `serial`. Copies we sent after that have moved the loss along
// with them.
void X11Surface::Lost(unsigned long serial, const IntRect& area, SurfaceEvents& events) {
  PixelRegion lost;
  lost.Include(area);
  if (!history_.Follow(serial, lost)) {
    lost.Clear();
    lost.Include({0, 0, window_.Width(), window_.Height()});
  }
  for (const IntRect& part : lost) events.ScreenLost(part);
}

}  // namespace kestrin
