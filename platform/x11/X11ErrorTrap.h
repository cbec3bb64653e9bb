#pragma once
// Catches the X errors of checked requests.

#include <X11/Xlib.h>

namespace kestrin {

// While one lives, protocol errors that reach this thread are kept for Caught(); sync the
// connection before asking. Outside one, an error (a request about a window that is already
// gone) is of no consequence and ignored.
class X11ErrorTrap {
 public:
  X11ErrorTrap();
  ~X11ErrorTrap();

  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  bool Caught() const;

  // Xlib's handler of protocol errors for the whole process.
  static int OnError(Display* display, XErrorEvent* error);
};

}  // namespace kestrin
