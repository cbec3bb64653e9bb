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

#include "platform/instance/LockFile.h"
#include "platform/instance/SocketIo.h"
#include "platform/instance/UnixAddress.h"
#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::instance {

namespace {

using Clock = std::chrono::nanoseconds;

// How long a starter waits between looks while the running instance sets up its socket.
constexpr timespec kRetryPause{0, 5'000'000};
// A running instance that is ending, or that lost its socket and is binding it again, closes
// connections; a starter tries again this many times before it gives up on it.
constexpr int kConnectionLossesAllowed = 3;

ClaimResult Unavailable(std::string note) {
  return {Outcome::Unavailable, nullptr, std::move(note)};
}

std::string Describe(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string WithoutSingleInstance(const std::string& reason) {
  return reason + ": running without single-instance behaviour";
}

std::string CannotServe(pid_t pid, const std::string& socketPath) {
  return "the running instance (pid " + std::to_string(pid) + ") at " + socketPath +
         " has too few file descriptors left to serve this start; try again once it has more";
}

std::string DidNotAnswer(pid_t pid, const std::string& socketPath,
                         std::chrono::milliseconds timeout) {
  return WithoutSingleInstance("the running instance (pid " + std::to_string(pid) + ") at " +
                               socketPath + " did not answer within " +
                               std::to_string(timeout.count()) + " ms");
}

enum class Received { Accepted, Rejected, Refused, Closed, TimedOut };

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
      case Verdict::Rejected:
      case Verdict::Reclaimed:  // only where a relaunch is expected: never an answer
        return Received::Rejected;
      case Verdict::Refused: return Received::Refused;
      case Verdict::Incomplete: break;
    }
  }
}

struct Attempt {
  enum { Told, NotListening, Lost, Failed, Refused } result;
  std::string note = {};
  bool tokenSent = false;  // the request was the form that carries a token
};

// Blocks until the listener has room for us or the deadline passes: a flood of connections that
// keeps its backlog full then cannot win every race against a starter that polls for room.
int ConnectBefore(int socket, const UnixAddress& address, Clock deadline) {
  const auto left = std::max(deadline - MonotonicNow(), Clock(1000));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const timeval timeout{static_cast<time_t>(seconds.count()),
                        static_cast<suseconds_t>((left - seconds).count() / 1000)};
  if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) return -1;
  if (RetryOnInterrupt([&] { return ::connect(socket, address.Get(), address.length); }) != 0) {
    return -1;
  }
  const int flags = ::fcntl(socket, F_GETFL);
  return flags < 0 ? -1 : ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}

Attempt TellRunningInstance(const UnixAddress& address, const std::string& socketPath,
                            std::string_view activationToken, Clock deadline,
                            std::chrono::milliseconds timeout) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return {Attempt::Failed, WithoutSingleInstance(Describe("no socket"))};
  if (ConnectBefore(socket.Get(), address, deadline) != 0) {
    // Not there yet, or its backlog is full: the loop tries again until the deadline.
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return {Attempt::NotListening};
    return {Attempt::Failed, WithoutSingleInstance(Describe("cannot reach " + socketPath))};
  }
  const auto peer = CredentialsOfPeer(socket.Get());
  if (!peer || peer->uid != ::geteuid()) {
    return {Attempt::Failed,
            WithoutSingleInstance(socketPath + " belongs to another user; ignored it")};
  }
  switch (Receive(socket.Get(), MessageKind::Greeting, deadline)) {
    case Received::Accepted: break;
    case Received::Refused: return {Attempt::Refused, CannotServe(peer->pid, socketPath)};
    case Received::Closed: return {Attempt::Lost};  // it is ending, or binding again
    case Received::TimedOut: return {Attempt::Failed, DidNotAnswer(peer->pid, socketPath, timeout)};
    case Received::Rejected:
      return {Attempt::Failed,
              WithoutSingleInstance("the running instance (pid " + std::to_string(peer->pid) +
                                    ") at " + socketPath + " speaks another protocol")};
  }
  const bool tokenSent = IsRelaunchToken(activationToken);
  if (!SendMessage(socket.Get(), EncodeRelaunch(activationToken))) {
    return {Attempt::Lost, {}, tokenSent};
  }
  switch (Receive(socket.Get(), MessageKind::Acknowledge, deadline)) {
    case Received::Accepted: return {Attempt::Told};
    case Received::Refused: return {Attempt::Refused, CannotServe(peer->pid, socketPath)};
    case Received::TimedOut: return {Attempt::Failed, DidNotAnswer(peer->pid, socketPath, timeout)};
    case Received::Closed: return {Attempt::Lost, {}, tokenSent};
    case Received::Rejected: break;
  }
  return {Attempt::Failed,
          WithoutSingleInstance("the running instance (pid " + std::to_string(peer->pid) + ") at " +
                                socketPath + " did not confirm the relaunch")};
}

}  // namespace

ClaimResult Claim(std::string_view signature, const Options& options) {
  if (signature.empty()) return Unavailable({});
  const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
  std::string whyNot;
  auto directory =
      OpenInstanceDirectory(runtimeDirectory != nullptr ? runtimeDirectory : "", whyNot);
  if (!directory) return Unavailable(WithoutSingleInstance(whyNot));

  const std::string name = EndpointNameFor(signature, options.session);
  const std::string socketName = name + ".socket";
  const std::string lockName = name + ".lock";
  const std::string lockPath = directory->path + "/" + lockName;
  const auto socketPath = SocketPathIn(*directory, socketName);
  const auto address = socketPath ? UnixAddress::ForPath(*socketPath) : std::nullopt;
  if (!address) {
    return Unavailable(WithoutSingleInstance("the path of " + directory->path + " is too long"));
  }
  UniqueFd lock = OpenLockFile(directory->descriptor.Get(), lockName, lockPath, whyNot);
  if (!lock) return Unavailable(WithoutSingleInstance(whyNot));

  const std::string shownSocketPath = directory->path + "/" + socketName;
  const Clock deadline = MonotonicNow() + options.answerTimeout;
  std::string_view activationToken = options.activationToken;
  for (int losses = 0;;) {
    switch (TryToLock(lock)) {
      case Lock::Taken: {
        auto endpoint = Endpoint::Listen({std::move(*directory), std::move(lock), socketName,
                                          lockName, *socketPath, options.activationToken},
                                         options.silentClientDeadline, whyNot);
        if (!endpoint) return Unavailable(WithoutSingleInstance(whyNot));
        return {Outcome::Primary, std::move(endpoint), {}};
      }
      case Lock::Failed:
        return Unavailable(WithoutSingleInstance(Describe("cannot lock " + lockPath)));
      case Lock::HeldElsewhere: break;
    }
    Attempt attempt = TellRunningInstance(*address, shownSocketPath, activationToken, deadline,
                                          options.answerTimeout);
    if (attempt.result == Attempt::Told) return {Outcome::Secondary, nullptr, {}};
    if (attempt.result == Attempt::Refused) {
      return {Outcome::Refused, nullptr, std::move(attempt.note)};
    }
    if (attempt.result == Attempt::Failed) return Unavailable(std::move(attempt.note));
    if (attempt.result == Attempt::Lost && attempt.tokenSent) {
      // Most likely an instance from before tokens, which drops that form: it still opens its
      // window for the plain request, only without being brought to the front.
      activationToken = {};
      continue;
    }
    if (attempt.result == Attempt::Lost && ++losses > kConnectionLossesAllowed) {
      return Unavailable(WithoutSingleInstance("the running instance at " + shownSocketPath +
                                               " closed the connection " + std::to_string(losses) +
                                               " times"));
    }
    if (MillisecondsUntil(deadline) == 0) {
      return Unavailable(WithoutSingleInstance(
          "another instance holds " + lockPath + " but did not answer within " +
          std::to_string(options.answerTimeout.count()) + " ms"));
    }
    ::nanosleep(&kRetryPause, nullptr);
  }
}

}  // namespace kestrin::instance
