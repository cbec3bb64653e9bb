#pragma once
// A compositor as a client sees it without some of its globals: a proxy on a socket of its own
// in $XDG_RUNTIME_DIR that passes every message between each client and the compositor, file
// descriptors included, except the registry's announcements of the hidden interfaces. For the
// way a client goes on compositors that lack a protocol, on one that has it. The compositor
// sees this process at the other end of every connection (sway's tree gives its pid).
//
//   WestonServer weston;
//   GlobalHidingProxy proxy({"wp_viewporter"});  // $WAYLAND_DISPLAY names the proxy from now on

#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/UniqueFd.h"

namespace kestrin::test {

class GlobalHidingProxy {
 public:
  explicit GlobalHidingProxy(std::vector<std::string> hidden) : hidden_(std::move(hidden)) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (runtime == nullptr || display == nullptr) throw std::runtime_error("no compositor to hide");
    upstream_ = display[0] == '/' ? display : std::string(runtime) + "/" + display;
    const std::string path = std::string(runtime) + "/" + kSocket;
    unlink(path.c_str());
    listener_ = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = AddressOf(path);
    if (!listener_ || bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address),
                           sizeof address) != 0 || listen(listener_.Get(), 16) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
    setenv("WAYLAND_DISPLAY", kSocket, 1);
    accepting_ = std::thread([this] { Accept(); });
  }

  ~GlobalHidingProxy() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_.Get(), &one, sizeof one);
    accepting_.join();
    for (std::thread& relay : relays_) relay.join();
  }
  GlobalHidingProxy(const GlobalHidingProxy&) = delete;
  GlobalHidingProxy& operator=(const GlobalHidingProxy&) = delete;

 private:
  static constexpr const char* kSocket = "kestrin-test-hiding";
  static constexpr size_t kMostDescriptors = 28;  // libwayland's own bound a message

  // What came from one side and is not passed on yet: whole messages are looked at, the rest
  // waits for its end.
  struct Direction {
    std::vector<unsigned char> bytes;
    std::deque<int> descriptors;
  };

  static sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
  }

  // Also through signals (the test's children ending among them).
  static bool Wait(pollfd* watched, nfds_t count) {
    for (;;) {
      if (poll(watched, count, -1) >= 0) return true;
      if (errno != EINTR) return false;
    }
  }

  void Accept() {
    for (;;) {
      pollfd watched[2] = {{listener_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
      if (!Wait(watched, 2) || (watched[1].revents & POLLIN) != 0) return;
      UniqueFd client(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      UniqueFd server(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const sockaddr_un address = AddressOf(upstream_);
      if (!server || connect(server.Get(), reinterpret_cast<const sockaddr*>(&address),
                             sizeof address) != 0) {
        continue;
      }
      relays_.emplace_back([this, c = std::move(client), s = std::move(server)]() mutable {
        Relay(std::move(c), std::move(s));
      });
    }
  }

  void Relay(UniqueFd client, UniqueFd server) {
    std::set<uint32_t> registries;
    Direction up;
    Direction down;
    for (;;) {
      pollfd watched[3] = {
          {client.Get(), POLLIN, 0}, {server.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
      if (!Wait(watched, 3) || (watched[2].revents & POLLIN) != 0) return;
      if (watched[0].revents != 0 &&
          !Pass(client.Get(), server.Get(), up, [&](uint32_t object, uint32_t opcode,
                                                    const unsigned char* arguments, size_t) {
            // wl_display.get_registry(new id): that id announces the globals.
            if (object == 1 && opcode == 1) registries.insert(Word(arguments));
            return true;
          })) {
        return;
      }
      if (watched[1].revents != 0 &&
          !Pass(server.Get(), client.Get(), down,
                [&](uint32_t object, uint32_t opcode, const unsigned char* arguments,
                    size_t size) { return !(registries.contains(object) && opcode == 0 &&
                                            IsHidden(arguments, size)); })) {
        return;
      }
    }
  }

  // wl_registry.global(name, interface, version): whether the interface is one hidden.
  bool IsHidden(const unsigned char* arguments, size_t size) const {
    if (size < 8) return false;
    const uint32_t length = Word(arguments + 4);  // with its terminating NUL
    if (length == 0 || 8 + size_t(length) > size) return false;
    const std::string interface(reinterpret_cast<const char*>(arguments + 8), length - 1);
    return std::find(hidden_.begin(), hidden_.end(), interface) != hidden_.end();
  }

  static uint32_t Word(const unsigned char* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  // Reads what `from` has, and passes on to `to` each whole message `keep` lets through, with
  // every descriptor that came so far. False once either side has gone.
  template <typename Keep>
  static bool Pass(int from, int to, Direction& direction, Keep keep) {
    unsigned char buffer[4096];
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * kMostDescriptors)];
    iovec vector{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(from, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) return true;  // read at the next turn
    if (got <= 0) return false;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      const int* descriptors = reinterpret_cast<const int*>(CMSG_DATA(header));
      direction.descriptors.insert(direction.descriptors.end(), descriptors, descriptors + count);
    }
    direction.bytes.insert(direction.bytes.end(), buffer, buffer + got);
    std::vector<unsigned char> passed;
    size_t at = 0;
    while (direction.bytes.size() - at >= 8) {
      const uint32_t object = Word(&direction.bytes[at]);
      const uint32_t sizeAndOpcode = Word(&direction.bytes[at + 4]);
      const size_t size = sizeAndOpcode >> 16;
      if (size < 8 || direction.bytes.size() - at < size) break;
      if (keep(object, sizeAndOpcode & 0xFFFF, &direction.bytes[at + 8], size - 8)) {
        passed.insert(passed.end(), direction.bytes.begin() + ptrdiff_t(at),
                      direction.bytes.begin() + ptrdiff_t(at + size));
      }
      at += size;
    }
    direction.bytes.erase(direction.bytes.begin(), direction.bytes.begin() + ptrdiff_t(at));
    return passed.empty() || Send(to, passed, direction.descriptors);
  }

  // The bytes, with the descriptors in a first part of them (at most kMostDescriptors a part);
  // the descriptors are closed here once sent.
  static bool Send(int to, const std::vector<unsigned char>& bytes, std::deque<int>& descriptors) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const size_t count = std::min(descriptors.size(), kMostDescriptors);
      alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * kMostDescriptors)];
      iovec vector{const_cast<unsigned char*>(bytes.data() + sent),
                   count > 0 ? 1 : bytes.size() - sent};
      msghdr message{};
      message.msg_iov = &vector;
      message.msg_iovlen = 1;
      if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::copy(descriptors.begin(), descriptors.begin() + ptrdiff_t(count),
                  reinterpret_cast<int*>(CMSG_DATA(header)));
      }
      const ssize_t written = sendmsg(to, &message, MSG_NOSIGNAL);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      for (size_t i = 0; i < count; ++i) {
        close(descriptors.front());
        descriptors.pop_front();
      }
      sent += size_t(written);
    }
    return true;
  }

  const std::vector<std::string> hidden_;
  std::string upstream_;
  UniqueFd listener_;
  UniqueFd stop_{eventfd(0, EFD_CLOEXEC)};
  std::thread accepting_;
  std::vector<std::thread> relays_;  // the accepting thread's until it is joined
};

}  // namespace kestrin::test
