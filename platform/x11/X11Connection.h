#pragma once
// One connection to the X server of $DISPLAY, and the lock its libXext calls take.

#include <X11/Xlib.h>

#include <mutex>

namespace kestrin {

// libXext keeps its per-display records of an extension (MIT-SHM here) in lists shared by all
// connections, created lazily and read without a lock on their fast path. Each window thread has
// a connection of its own, so everything that may reach those lists (opening and closing a
// connection, MIT-SHM requests, and reading events, which converts MIT-SHM's completion events)
// holds this guard. The sections are short and the windows few; they nest.
class X11ExtensionGuard {
 public:
  X11ExtensionGuard();

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

// Owns its Display. Opening it without a display to be had prints one line naming it and exits
// with status 1; losing it later does the same, from whichever thread notices first.
class X11Connection {
 public:
  X11Connection();
  ~X11Connection();

  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* Get() const { return display_; }

 private:
  Display* display_;
};

}  // namespace kestrin
