#include "platform/x11/X11ErrorTrap.h"

namespace kestrin {

namespace {

// Errors of one checked request are caught on the thread that waits for them: each connection
// is read by one thread only.
thread_local bool tTrapping = false;
thread_local int tTrappedError = 0;

}  // namespace

X11ErrorTrap::X11ErrorTrap() {
  tTrapping = true;
  tTrappedError = 0;
}

X11ErrorTrap::~X11ErrorTrap() { tTrapping = false; }

bool X11ErrorTrap::Caught() const { return tTrappedError != 0; }

int X11ErrorTrap::OnError(Display*, XErrorEvent* error) {
  if (tTrapping) tTrappedError = error->error_code;
  return 0;
}

}  // namespace kestrin
