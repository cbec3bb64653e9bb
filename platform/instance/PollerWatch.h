#pragma once
// Adding descriptors to an epoll set and taking them out, for the endpoint and its rendezvous
// keeper, which share one set.

#include <sys/epoll.h>

#include <cstdint>

namespace kestrin::instance {

inline bool Watch(int poller, int fd, std::uint32_t events, int operation = EPOLL_CTL_ADD) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return ::epoll_ctl(poller, operation, fd, &event) == 0;
}

// A descriptor inherited by a child keeps its file open after we close ours, and epoll would go
// on reporting it; so every watched descriptor is taken out before it is closed.
inline void Unwatch(int poller, int fd) { ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr); }

}  // namespace kestrin::instance
