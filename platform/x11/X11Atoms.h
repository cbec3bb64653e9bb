#pragma once
// The atoms a window's hints and protocols use, interned in one round trip.

#include <X11/Xlib.h>

namespace kestrin {

struct X11Atoms {
  Atom wmProtocols, wmDeleteWindow, netWmPing, netWmName, netWmIconName, utf8String, netWmPid,
      motifWmHints, netWmWindowType, netWmWindowTypeNormal, netActiveWindow, netStartupId,
      netStartupInfoBegin, netStartupInfo;
  // A property of our own whose (empty) change makes the server tell us its time.
  Atom timestampProbe;

  explicit X11Atoms(Display* display);
};

}  // namespace kestrin
