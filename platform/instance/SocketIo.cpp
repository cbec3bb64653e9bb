#include "platform/instance/SocketIo.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::instance {

std::chrono::nanoseconds MonotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::optional<PeerCredentials> CredentialsOfPeer(int socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  return PeerCredentials{credentials.pid, credentials.uid};
}

bool PeerIsOurUser(int socket) {
  const auto peer = CredentialsOfPeer(socket);
  return peer && peer->uid == ::geteuid();
}

bool SendMessage(int socket, MessageKind kind) { return SendMessage(socket, EncodeMessage(kind)); }

bool SendMessage(int socket, std::span<const std::byte> message) {
  const ssize_t sent = RetryOnInterrupt(
      [&] { return ::send(socket, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT); });
  return sent == static_cast<ssize_t>(message.size());
}

Verdict ReadWhatArrived(int socket, MessageReader& reader) {
  while (reader.Current() == Verdict::Incomplete) {
    const auto space = reader.Space();
    const ssize_t received =
        RetryOnInterrupt([&] { return ::recv(socket, space.data(), space.size(), MSG_DONTWAIT); });
    if (received < 0 && errno == EAGAIN) return Verdict::Incomplete;
    if (received <= 0) return Verdict::Rejected;
    reader.Commit(static_cast<std::size_t>(received));
  }
  return reader.Current();
}

}  // namespace kestrin::instance
