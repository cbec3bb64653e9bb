#pragma once
// A filesystem Unix socket address, never an abstract one: anybody may take an abstract name.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <optional>
#include <string>

namespace kestrin::instance {

struct UnixAddress {
  sockaddr_un raw{};
  socklen_t length = 0;

  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&raw); }

  static std::optional<UnixAddress> ForPath(const std::string& path) {
    UnixAddress address;
    if (path.empty() || path.front() != '/' || path.size() >= sizeof address.raw.sun_path) {
      return std::nullopt;
    }
    address.raw.sun_family = AF_UNIX;
    std::memcpy(address.raw.sun_path, path.c_str(), path.size() + 1);
    address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return address;
  }
};

}  // namespace kestrin::instance
