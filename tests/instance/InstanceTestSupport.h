#pragma once
// Real processes and a private runtime directory for the single-instance tests. A child (a fork
// of the test, tests/support/ChildProcess.h) runs a function and reports through its exit status
// and pipes; nothing here waits on a clock.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/instance/Endpoint.h"
#include "platform/instance/SingleInstance.h"
#include "platform/posix/RetryOnInterrupt.h"
#include "platform/posix/UniqueFd.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Patience.h"

namespace kestrin::instance::testing {

inline constexpr std::string_view kSignature = "application/x.vnd.quonfel.kestrin";

// No test here is about the timeouts except the ones that say so.
inline const Options kPatient{test::kPatience, test::kPatience};

struct Pipe {
  UniqueFd read;
  UniqueFd write;

  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read.Reset(ends[0]);
      write.Reset(ends[1]);
    }
  }
  void Send(char byte) const { (void)!::write(write.Get(), &byte, 1); }
  // 0 when the other end has closed.
  char Receive() const {
    char byte = 0;
    RetryOnInterrupt([&] { return ::read(read.Get(), &byte, 1); });
    return byte;
  }
};

using test::ChildProcess;

// Drives the endpoint, as the application's loop would, until `fd` becomes readable; returns the
// relaunches seen meanwhile.
inline int ServeUntilReadable(Endpoint& endpoint, int fd) {
  int relaunches = 0;
  for (;;) {
    pollfd watched[2] = {{endpoint.Descriptor(), POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[0].revents != 0) relaunches += endpoint.HandleReadable();
    if (watched[1].revents != 0) return relaunches;
  }
}

inline int ExitCodeOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Secondary: return 0;  // what the application itself ends with
    case Outcome::Unavailable: return 1;
    case Outcome::Primary: return 2;
    case Outcome::Refused: return 3;
  }
  return 4;
}

// A starting instance, the way the application starts: claims and ends.
inline int StartSecondInstance() { return ExitCodeOf(Claim(kSignature, kPatient).outcome); }

// A running instance in a child: claims, says 'P' on `ready`, serves until the parent closes or
// writes to `stop`, and ends with 64 + the relaunches it saw.
inline int RunFirstInstance(Pipe& ready, Pipe& stop) {
  ready.read.Reset();
  stop.write.Reset();
  ClaimResult claim = Claim(kSignature, kPatient);
  if (claim.outcome != Outcome::Primary) return ExitCodeOf(claim.outcome);
  ready.Send('P');
  int relaunches = ServeUntilReadable(*claim.endpoint, stop.read.Get());
  relaunches += claim.endpoint->HandleReadable();
  return 64 + relaunches;
}

// A plain blocking client, as anything that finds the socket could be.
inline UniqueFd ConnectTo(const std::string& path) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return {};
  }
  return socket;
}

inline void SendAll(int socket, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the other end may close on us at any point; that is its right
    sent += static_cast<std::size_t>(n);
  }
}

// Everything the peer sends until it closes (a reset counts as closing).
inline std::string ReceiveUntilClosed(int socket) {
  std::string received;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

inline std::string BytesOf(MessageKind kind) {
  const Message message = EncodeMessage(kind);
  return std::string(reinterpret_cast<const char*>(message.data()), message.size());
}

// A relaunch request carrying `token` as it stands, its length bytes saying `announced`: what a
// faulty or hostile starter may send, which EncodeRelaunch() never would.
inline std::string TokenRequest(std::string_view token, std::size_t announced) {
  std::string bytes = BytesOf(MessageKind::Relaunch);
  bytes[5] = static_cast<char>(MessageKind::ActivatingRelaunch);
  bytes[6] = static_cast<char>(announced & 0xFF);
  bytes[7] = static_cast<char>(announced >> 8);
  return bytes + std::string(token);
}
inline std::string TokenRequest(std::string_view token) {
  return TokenRequest(token, token.size());
}

inline bool ReceivesGreeting(int socket) {
  std::string received(kMessageSize, '\0');
  return ::recv(socket, received.data(), received.size(), MSG_WAITALL) ==
             static_cast<ssize_t>(kMessageSize) &&
         received == BytesOf(MessageKind::Greeting);
}

inline bool RunningAsRoot() { return ::geteuid() == 0; }

inline uid_t NobodyUid() { return ::getpwnam("nobody") ? ::getpwnam("nobody")->pw_uid : 65534; }
inline gid_t NobodyGid() { return ::getpwnam("nobody") ? ::getpwnam("nobody")->pw_gid : 65534; }

// In a child only: from here on the process is the unprivileged user "nobody".
inline bool BecomeNobody() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(NobodyGid()) == 0 && ::setuid(NobodyUid()) == 0;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode;
}

inline uid_t OwnerOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return static_cast<uid_t>(-1);
  return status.st_uid;
}

namespace own_tmp_detail {

inline bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.close();
  return !file.fail();
}

}  // namespace own_tmp_detail

// In a child only: from here on the process and its children see a /tmp of their own, an empty
// tmpfs in a mount namespace of their own, which nothing outside sees. The fallback directory's
// path is fixed and shared by everything the user runs, so its tests must not meet the real one.
// Root keeps its powers (to plant another user's files); anyone else becomes root of a user
// namespace with the same ids. On failure: false, and whyNot says which step the system refused.
inline bool TakeOwnTmp(std::string& whyNot) {
  const auto refused = [&](const char* step) {
    whyNot = std::string(step) + ": " + std::strerror(errno);
    return false;
  };
  const std::string uid = std::to_string(::geteuid());
  const std::string gid = std::to_string(::getegid());
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return refused("unshare(CLONE_NEWNS)");
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return refused("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    }
    using own_tmp_detail::WriteFile;
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", uid + " " + uid + " 1") ||
        !WriteFile("/proc/self/gid_map", gid + " " + gid + " 1")) {
      return refused("mapping the user namespace");
    }
  }
  // Private first, so that the tmpfs is not propagated to the mount namespace we came from.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return refused("making the mounts private");
  }
  if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
    return refused("mounting a tmpfs on /tmp");
  }
  return true;
}

// What a child ends with when the system allows it no /tmp of its own.
inline constexpr int kNoOwnTmp = 77;

}  // namespace kestrin::instance::testing
