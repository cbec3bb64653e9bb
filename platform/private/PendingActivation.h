#pragma once
// The launcher's token waiting for the window it is to bring to the front (Wayland's activation
// token, or X11's startup-notification id): handed in by the application's thread (what the
// launcher gave this start, or what a relaunch brought), taken by the window thread that next
// shows or raises a window. A token is good for one activation, so taking it empties the slot; a
// newer one replaces an unused older one.
//
// A click in one window may ask for another one to come to the front: the clicked window's thread
// then promises a token, which its compositor hands out a moment later, and the window being
// raised waits that moment for it rather than going without.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace kestrin {

class PendingActivation {
 public:
  void Offer(std::string token);
  // A token is on its way (Offer brings it, or Withdraw says it will not come).
  void Promise();
  void Withdraw();
  // The token, once; empty when none waits. A promised one is waited for, at most `patience`.
  std::string Take(std::chrono::milliseconds patience = kPromisePatience);

  // Far more than a compositor takes to answer; bounds the wait where it never does.
  static constexpr std::chrono::milliseconds kPromisePatience{250};

 private:
  std::mutex mutex_;
  std::condition_variable offered_;
  std::string token_;
  bool promised_ = false;
};

}  // namespace kestrin
