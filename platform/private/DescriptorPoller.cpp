/*
 * Runs one cycle of a thread's sleep in RunOnce: hooks shape the timeout, ppoll waits on a
 * snapshot of the entries, and the handlers of ready descriptors are called. The mutex is held
 * only around the entries, not during the sleep or a handler, so other threads can change the list
 * meanwhile; such a change reaches ppoll at the next sleep.
 */
#include "platform/private/DescriptorPoller.h"

#include <algorithm>
#include <ctime>

namespace kestrin {

void DescriptorPoller::Watch(int fd, short events, Handler handler) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.fd == fd) {
      entry.events = events;
      entry.handler = std::move(handler);
      return;
    }
  }
  entries_.push_back(Entry{fd, events, std::move(handler)});
}

void DescriptorPoller::SetEvents(int fd, short events) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.fd == fd) entry.events = events;
  }
}

void DescriptorPoller::Unwatch(int fd) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [fd](const Entry& entry) { return entry.fd == fd; });
}

void DescriptorPoller::AddHook(Hook hook) { hooks_.push_back(std::move(hook)); }

void DescriptorPoller::RunOnce(bigtime_t timeout) {
  Sleep sleep(timeout);
  for (const Hook& hook : hooks_) hook(sleep);
  if (sleep.IsSkipped()) return;
  {
    std::lock_guard lock(mutex_);
    // Taken after the hooks, so a SetEvents call made by one of them counts for this very sleep.
    polled_.clear();
    for (const Entry& entry : entries_) polled_.push_back(pollfd{entry.fd, entry.events, 0});
  }
  timespec interval;
  timespec* intervalPointer = nullptr;
  if (sleep.Timeout() != kForever) {
    // ppoll rejects a negative time, so an overdue timeout becomes 0; 1500000 microseconds become
    // 1 s and 500000000 ns.
    const bigtime_t wait = std::max<bigtime_t>(sleep.Timeout(), 0);
    interval.tv_sec = time_t(wait / 1000000);
    interval.tv_nsec = long(wait % 1000000) * 1000;
    intervalPointer = &interval;
  }
  if (ppoll(polled_.data(), polled_.size(), intervalPointer, nullptr) <= 0) return;
  for (const pollfd& ready : polled_) {
    if (ready.revents == 0) continue;
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                      [&ready](const Entry& e) { return e.fd == ready.fd; });
      if (entry == entries_.end()) continue;  // unwatched meanwhile
      // Copied so that it runs without the lock: a handler may then watch or unwatch descriptors,
      // even its own.
      handler = entry->handler;
    }
    handler(ready.revents);
  }
}

}  // namespace kestrin
