#include "platform/x11/X11Connection.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlibint.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/private/LostDisplay.h"
#include "platform/x11/X11ErrorTrap.h"

namespace kestrin {

namespace {

// Never destroyed: a window thread that quitting abandoned (its server stopped) may still hold
// it while the process ends.
std::recursive_mutex& ExtensionLock() {
  static std::recursive_mutex& lock = *new std::recursive_mutex;
  return lock;
}

// Xlib's process-wide handler would exit before the connection's own one is asked; returning
// hands the decision to X11Connection::OnLost.
int IgnoreIOError(Display*) { return 0; }

void InitialiseXlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(X11ErrorTrap::OnError);
    XSetIOErrorHandler(IgnoreIOError);
  });
}

std::string QuotedDisplayName() {
  const char* name = XDisplayName(nullptr);
  return std::string("\"") + (name != nullptr ? name : "") + "\"";
}

// errno as XOpenDisplay left it tells a display that is not there from a process that ran out.
std::string WhyNotOpened(int error) {
  const char* name = XDisplayName(nullptr);
  if (name == nullptr || name[0] == '\0') return "cannot open display (DISPLAY is not set)";
  switch (error) {
    case EMFILE:
    case ENFILE:
      return "no file descriptor left to connect to X display " + QuotedDisplayName() + " (" +
             std::strerror(error) + ")";
    case ENOMEM: return "out of memory connecting to X display " + QuotedDisplayName();
    default: return "cannot open display " + QuotedDisplayName();
  }
}

Display* OpenDisplay() {
  InitialiseXlib();
  errno = 0;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error(WhyNotOpened(errno));
  return display;
}

}  // namespace

X11ExtensionGuard::X11ExtensionGuard() : lock_(ExtensionLock()) {}

bool IsBroken(Display* display) {
  return xcb_connection_has_error(XGetXCBConnection(display)) != 0;
}

X11Connection::X11Connection(X11Loss loss)
    : loss_(loss), display_(OpenDisplay()), bufferEnd_(display_->bufmax) {
  XSetIOErrorExitHandler(display_, &X11Connection::OnLost, this);
}

X11Connection::~X11Connection() {
  X11ExtensionGuard guard;
  XCloseDisplay(display_);
}

// Runs inside whichever Xlib call found the connection gone, on the one thread that uses it.
void X11Connection::OnLost(Display* display, void* self) {
  auto& connection = *static_cast<X11Connection*>(self);
  if (connection.loss_ == X11Loss::EndsTheProgram) {
    EndForLostDisplay(std::string("lost the connection to X display ") + DisplayString(display));
  }
  connection.lost_.store(true, std::memory_order_release);
  // Under the display's lock, which Xlib holds for the handler: the teardown's requests, and
  // the one Xlib was making as it found the loss, are dropped without a word.
  display->bufmax = connection.bufferEnd_;
  // Xlib took the display's user lock for a handler it expected never to return; it is given
  // back so that closing the connection later does not wait for it.
  XUnlockDisplay(display);
}

}  // namespace kestrin
