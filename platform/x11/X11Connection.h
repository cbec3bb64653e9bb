#pragma once
// One connection to the X server of $DISPLAY, and the lock its libXext calls take.

#include <X11/Xlib.h>

#include <atomic>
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

// Whether the connection broke (the server went, or another client killed it). Xlib then sends
// nothing any more, and its request buffer fills: requests of libXext's made on it then fail
// on a missing buffer, so the code that would make them asks this first.
bool IsBroken(Display* display);

// What losing the connection later means.
enum class X11Loss {
  // The program cannot go on without it: it ends as for every lost display (EndForLostDisplay),
  // with one line naming the display and status 1.
  EndsTheProgram,
  // Only its window goes: Lost() turns true and every later call on it returns at once.
  EndsItsWindow,
};

// Owns its Display. Opening it throws std::runtime_error saying why, in a sentence that names
// the display (or the descriptors or memory that ran out).
class X11Connection {
 public:
  explicit X11Connection(X11Loss loss = X11Loss::EndsTheProgram);
  ~X11Connection();

  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* Get() const { return display_; }
  // The server closed the connection or it broke (another client killed us as a client).
  bool Lost() const { return lost_.load(std::memory_order_acquire); }
 private:
  static void OnLost(Display* display, void* self);

  X11Loss loss_;
  std::atomic<bool> lost_{false};
  Display* display_;
  // The request buffer's end as Xlib opened it. Once the connection is lost Xlib leaves no room
  // in the buffer, and every later request fails with a line of its own on stderr ("request 43
  // length 4 would exceed buffer size"): five for each settings window another client kills,
  // into the journal. Given its room back, the buffer takes them, and Xlib empties it unsent on
  // a connection it has marked broken, while a round trip on it returns at once.
  char* bufferEnd_;
};

}  // namespace kestrin
