#pragma once
// The running instance's end of the single-instance rendezvous: a listening Unix socket that
// starting instances of the same user and signature connect to, driven from the owner's poll loop.
//
// The owner polls Descriptor() for POLLIN and calls HandleReadable() whenever it is readable.
// HandleReadable() never blocks; it returns how many starting instances asked for a relaunch and
// were answered since the last call (normally 0 or 1).
//
// What a connection can do to the running instance is bounded: one from another user is closed
// at once; the others are read without blocking into a buffer of kMessageSize + 1 bytes, and
// anything but exactly the relaunch request is dropped without effect. At most kMaxPendingClients
// wait at a time (a newcomer pushes out the oldest), and one still silent after the deadline given
// at creation is closed. Accepting is done in batches, so a flood of connections shares the loop
// with everything else instead of taking it over.
//
// Every descriptor is close-on-exec. One thread at a time; the endpoint starts none of its own.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/instance/InstanceDirectory.h"
#include "platform/instance/InstanceProtocol.h"
#include "platform/posix/UniqueFd.h"

namespace kestrin::instance {

inline constexpr std::size_t kMaxPendingClients = 8;

class Endpoint {
 public:
  // What a starting instance has once it holds the claim (the locked lock file) in the directory.
  struct Claimed {
    InstanceDirectory directory;
    UniqueFd lock;
    std::string socketName;
    std::string socketPath;  // for bind(): SocketPathIn(directory, socketName)
  };

  // Removes a socket left behind by an instance that died, and listens in its place. Only for the
  // holder of the claim: the lock guarantees that no live instance is listening there. On failure
  // returns nullptr, says why in whyNot, and the claim is given up with `claimed`.
  static std::unique_ptr<Endpoint> Listen(Claimed claimed,
                                          std::chrono::milliseconds silentClientDeadline,
                                          std::string& whyNot);

  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;
  // Removes the socket while still holding the claim, then gives the claim up.
  ~Endpoint();

  int Descriptor() const noexcept { return poller_.Get(); }
  int HandleReadable();

  std::size_t PendingClients() const noexcept { return pending_.size(); }
  const std::string& SocketPath() const noexcept { return claimed_.socketPath; }

 private:
  using Clock = std::chrono::nanoseconds;  // CLOCK_MONOTONIC, the clock the timer runs on

  struct PendingClient {
    UniqueFd socket;
    MessageReader reader{MessageKind::Relaunch};
    Clock deadline;
  };
  enum class Served { Waiting, Relaunch, Dropped };

  Endpoint(Claimed claimed, std::chrono::milliseconds silentClientDeadline);
  bool StartListening(std::string& whyNot);

  int ServePendingClients();
  Served Serve(PendingClient& client);
  void AcceptNewClients(Clock now);
  void Admit(UniqueFd client, Clock now);
  void DropSilentClients(Clock now);
  void Forget(PendingClient& client);
  void PauseAccepting(Clock now);
  void ResumeAcceptingIfDue(Clock now);
  void DrainTimer();
  void ArmTimer();

  Claimed claimed_;  // first in, last out: the claim outlives everything else
  std::chrono::milliseconds silentClientDeadline_;
  UniqueFd listener_;
  UniqueFd timer_;
  UniqueFd poller_;
  std::vector<PendingClient> pending_;  // oldest first
  std::optional<Clock> acceptingPausedUntil_;
};

}  // namespace kestrin::instance
