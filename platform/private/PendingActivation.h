#pragma once
// The launcher's token waiting for the window it is to bring to the front (Wayland's activation
// token, or X11's startup-notification id): handed in by the application's thread (what the
// launcher gave this start, or what a relaunch brought), taken by the window thread that next
// shows or raises a window. A token is good for one activation, so taking it empties the slot; a
// newer one replaces an unused older one.

#include <mutex>
#include <string>

namespace kestrin {

class PendingActivation {
 public:
  void Offer(std::string token);
  // The token, once; empty when none waits.
  std::string Take();

 private:
  std::mutex mutex_;
  std::string token_;
};

}  // namespace kestrin
