#pragma once
// One thread's sleep: the descriptors it waits on, each with what to call when it is ready, and
// hooks that run just before each sleep to say what the sleep should wait for. A window's thread
// and the application's loop each run one; whatever a display needs of the sleep it tells the
// window's hook, so nothing about a particular display lives in the loop itself.
//
// Descriptors may be watched and unwatched from any thread (the owner of a loop may have to be
// woken to notice); hooks are added and the poller run on its own thread only.

#include <poll.h>

#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/SupportDefs.h"

namespace kestrin {

class DescriptorPoller {
 public:
  // What the sleep about to start waits for, as the hooks shape it.
  class Sleep {
   public:
    explicit Sleep(bigtime_t timeout) : timeout_(timeout) {}
    // Wakes up no later than `timeout` microseconds from now.
    void AtMost(bigtime_t timeout) {
      if (timeout < timeout_) timeout_ = timeout;
    }
    // There is work already: do not sleep at all, and call no handler.
    void Skip() { skipped_ = true; }
    bigtime_t Timeout() const { return timeout_; }
    bool IsSkipped() const { return skipped_; }

   private:
    bigtime_t timeout_;
    bool skipped_ = false;
  };

  static constexpr bigtime_t kForever = std::numeric_limits<bigtime_t>::max();

  // revents as poll() reported them; an error or hang-up is reported whatever was asked for.
  using Handler = std::function<void(short revents)>;
  using Hook = std::function<void(Sleep& sleep)>;

  // Watching a descriptor again replaces its events and handler.
  void Watch(int fd, short events, Handler handler);
  // What the descriptor is waited for from the next sleep on: POLLIN, POLLOUT, or 0 for an
  // error or hang-up alone.
  void SetEvents(int fd, short events);
  void Unwatch(int fd);
  void AddHook(Hook hook);

  // Runs the hooks, sleeps until a descriptor is ready or the timeout (microseconds, or
  // kForever) has passed, then calls the handlers of the ready ones in the order they were
  // watched. A signal ends the sleep early with nothing ready.
  void RunOnce(bigtime_t timeout = kForever);

 private:
  struct Entry {
    int fd;
    short events;
    Handler handler;
  };

  std::mutex mutex_;  // guards entries_
  std::vector<Entry> entries_;
  std::vector<Hook> hooks_;
  std::vector<pollfd> polled_;  // kept, so a sleep allocates nothing
};

}  // namespace kestrin
