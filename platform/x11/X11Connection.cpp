#include "platform/x11/X11Connection.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/x11/X11ErrorTrap.h"

namespace kestrin {

namespace {

std::recursive_mutex gExtensionLock;
std::atomic<bool> gConnectionLost{false};

[[noreturn]] int OnIOError(Display* display) {
  if (!gConnectionLost.exchange(true)) {
    std::fprintf(stderr, "%s: lost the connection to X display %s\n", program_invocation_short_name,
                 DisplayString(display));
  }
  // Other threads are still running: ending at once is the only safe way out of here.
  _exit(1);
}

void InitialiseXlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(X11ErrorTrap::OnError);
    XSetIOErrorHandler(OnIOError);
  });
}

[[noreturn]] void FailToOpen() {
  const char* name = XDisplayName(nullptr);
  if (name == nullptr || name[0] == '\0') {
    std::fprintf(stderr, "%s: cannot open display (DISPLAY is not set)\n",
                 program_invocation_short_name);
  } else {
    std::fprintf(stderr, "%s: cannot open display \"%s\"\n", program_invocation_short_name, name);
  }
  std::exit(1);
}

Display* OpenDisplay() {
  InitialiseXlib();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) FailToOpen();
  return display;
}

}  // namespace

X11ExtensionGuard::X11ExtensionGuard() : lock_(gExtensionLock) {}

X11Connection::X11Connection() : display_(OpenDisplay()) {}

X11Connection::~X11Connection() {
  X11ExtensionGuard guard;
  XCloseDisplay(display_);
}

}  // namespace kestrin
