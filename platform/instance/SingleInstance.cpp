#include "platform/instance/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/instance/SocketIo.h"
#include "platform/instance/UnixAddress.h"
#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::instance {

namespace {

using Clock = std::chrono::nanoseconds;

// How long a starter waits between looks while the running instance sets up its socket.
constexpr timespec kRetryPause{0, 5'000'000};

ClaimResult Unavailable(std::string note) {
  return {Outcome::Unavailable, nullptr, std::move(note)};
}

std::string Describe(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string WithoutSingleInstance(const std::string& reason) {
  return reason + "; running without single-instance behaviour";
}

std::string DidNotAnswer(pid_t pid, std::chrono::milliseconds timeout) {
  return WithoutSingleInstance("the running instance (pid " + std::to_string(pid) +
                               ") did not answer within " + std::to_string(timeout.count()) +
                               " ms");
}

bool IsOurLockFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

// The lock file is never removed while it is one of ours, since a live instance may hold it;
// anything else under its name is cleared away once.
UniqueFd OpenLockFile(int directory, const std::string& name, std::string& whyNot) {
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd lock(RetryOnInterrupt(
        [&] { return ::openat(directory, name.c_str(), kFlags, S_IRUSR | S_IWUSR); }));
    if (lock && IsOurLockFile(lock.Get())) return lock;
    if (!lock && errno != ELOOP && errno != EISDIR && errno != ENXIO) {
      whyNot = Describe("cannot open the lock file " + name);
      return {};
    }
    if (::unlinkat(directory, name.c_str(), 0) != 0) {
      ::unlinkat(directory, name.c_str(), AT_REMOVEDIR);
    }
  }
  whyNot = "cannot replace " + name + ", which is not a lock file of ours";
  return {};
}

enum class Lock { Taken, HeldElsewhere, Failed };

Lock TryToLock(const UniqueFd& lock) {
  if (RetryOnInterrupt([&] { return ::flock(lock.Get(), LOCK_EX | LOCK_NB); }) == 0) {
    return Lock::Taken;
  }
  return errno == EWOULDBLOCK ? Lock::HeldElsewhere : Lock::Failed;
}

enum class Received { Accepted, Rejected, Closed, TimedOut };

int MillisecondsUntil(Clock deadline) {
  const auto left = deadline - MonotonicNow();
  if (left <= Clock::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

Received Receive(int socket, MessageKind expected, Clock deadline) {
  MessageReader reader(expected);
  for (;;) {
    const int wait = MillisecondsUntil(deadline);
    if (wait == 0) return Received::TimedOut;
    pollfd readable{socket, POLLIN, 0};
    if (::poll(&readable, 1, wait) <= 0) continue;  // EINTR or time up: the loop looks again
    const auto space = reader.Space();
    const ssize_t received =
        RetryOnInterrupt([&] { return ::recv(socket, space.data(), space.size(), MSG_DONTWAIT); });
    if (received == 0) return Received::Closed;
    if (received < 0) {
      if (errno == EAGAIN) continue;
      return Received::Closed;
    }
    switch (reader.Commit(static_cast<std::size_t>(received))) {
      case Verdict::Accepted: return Received::Accepted;
      case Verdict::Rejected: return Received::Rejected;
      case Verdict::Incomplete: break;
    }
  }
}

struct Attempt {
  enum { Told, NotListening, Failed } result;
  std::string note = {};
};

Attempt TellRunningInstance(const UnixAddress& address, Clock deadline,
                            std::chrono::milliseconds timeout) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return {Attempt::Failed, WithoutSingleInstance(Describe("no socket"))};
  if (RetryOnInterrupt([&] { return ::connect(socket.Get(), address.Get(), address.length); }) !=
      0) {
    // Not there yet, or its backlog is full: the loop tries again until the deadline.
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return {Attempt::NotListening};
    return {Attempt::Failed, WithoutSingleInstance(Describe("cannot reach the running instance"))};
  }
  const auto peer = CredentialsOfPeer(socket.Get());
  if (!peer || peer->uid != ::geteuid()) {
    return {Attempt::Failed,
            WithoutSingleInstance("the instance socket belongs to another user; ignored it")};
  }
  switch (Receive(socket.Get(), MessageKind::Greeting, deadline)) {
    case Received::Accepted: break;
    case Received::Closed: return {Attempt::NotListening};  // it is ending, or turned us away
    case Received::TimedOut: return {Attempt::Failed, DidNotAnswer(peer->pid, timeout)};
    case Received::Rejected:
      return {Attempt::Failed,
              WithoutSingleInstance("the running instance (pid " + std::to_string(peer->pid) +
                                    ") speaks another protocol")};
  }
  if (!SendMessage(socket.Get(), MessageKind::Relaunch)) return {Attempt::NotListening};
  switch (Receive(socket.Get(), MessageKind::Acknowledge, deadline)) {
    case Received::Accepted: return {Attempt::Told};
    case Received::TimedOut: return {Attempt::Failed, DidNotAnswer(peer->pid, timeout)};
    case Received::Closed:
    case Received::Rejected: break;
  }
  return {Attempt::Failed,
          WithoutSingleInstance("the running instance (pid " + std::to_string(peer->pid) +
                                ") did not confirm the relaunch")};
}

}  // namespace

ClaimResult Claim(std::string_view signature, const Options& options) {
  const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
  if (signature.empty() || runtimeDirectory == nullptr || *runtimeDirectory == '\0') {
    return Unavailable({});
  }
  std::string whyNot;
  auto directory = OpenInstanceDirectory(runtimeDirectory, whyNot);
  if (!directory) return Unavailable(WithoutSingleInstance(whyNot));

  const std::string name = EndpointNameFor(signature);
  const std::string socketName = name + ".socket";
  const auto socketPath = SocketPathIn(*directory, socketName);
  const auto address = socketPath ? UnixAddress::ForPath(*socketPath) : std::nullopt;
  if (!address) {
    return Unavailable(WithoutSingleInstance("the path of " + directory->path + " is too long"));
  }
  UniqueFd lock = OpenLockFile(directory->descriptor.Get(), name + ".lock", whyNot);
  if (!lock) return Unavailable(WithoutSingleInstance(whyNot));

  const Clock deadline = MonotonicNow() + options.answerTimeout;
  for (;;) {
    switch (TryToLock(lock)) {
      case Lock::Taken: {
        auto endpoint =
            Endpoint::Listen({std::move(*directory), std::move(lock), socketName, *socketPath},
                             options.silentClientDeadline, whyNot);
        if (!endpoint) return Unavailable(WithoutSingleInstance(whyNot));
        return {Outcome::Primary, std::move(endpoint), {}};
      }
      case Lock::Failed:
        return Unavailable(WithoutSingleInstance(Describe("cannot lock " + name + ".lock")));
      case Lock::HeldElsewhere: break;
    }
    Attempt attempt = TellRunningInstance(*address, deadline, options.answerTimeout);
    if (attempt.result == Attempt::Told) return {Outcome::Secondary, nullptr, {}};
    if (attempt.result == Attempt::Failed) return Unavailable(std::move(attempt.note));
    if (MillisecondsUntil(deadline) == 0) {
      return Unavailable(
          WithoutSingleInstance("another instance holds the claim but did not answer within " +
                                std::to_string(options.answerTimeout.count()) + " ms"));
    }
    ::nanosleep(&kRetryPause, nullptr);
  }
}

}  // namespace kestrin::instance
