#pragma once
// The running instance's end of the single-instance rendezvous: a listening Unix socket that
// starting instances of the same user and signature connect to, driven from the owner's poll loop.
//
// The owner polls Descriptor() for POLLIN and calls HandleReadable() whenever it is readable.
// HandleReadable() never blocks; it returns how many starting instances asked for a relaunch and
// were answered since the last call (normally 0 or 1). The activation token the latest of them
// brought (if any did) waits in TakeActivationToken() for the window the relaunch brings forward.
//
// What a connection can do to the running instance is bounded: one from another user is closed
// at once; the others are read without blocking into a buffer of kMaxMessageSize + 1 bytes, and
// anything but exactly a relaunch request (in either form) is dropped without effect. A greeted
// client keeps its place until it speaks or its deadline (given at creation) passes, so a starter
// whose request is on its way is never pushed out. At most kMaxPendingClients wait at a time, and
// at most one per process: a further connection from a process that already waits is closed
// unanswered, so one client flooding connections holds one place while every real starter gets one
// of its own. With every place taken, new connections wait in the listener's backlog. Out of
// descriptors, a spare one held for it takes each connection in turn to send Refused. Accepting is
// done in batches, so a flood of connections shares the loop with everything else instead of taking
// it over.
//
// The endpoint keeps its rendezvous through a RendezvousKeeper (see RendezvousKeeper.h): the
// directory, the lock file and the socket are made again and the socket bound again when anything
// removes them, and a race with a newer instance is mended in favour of the one that ran first.
// The owner learns the two ways it can end from GaveTheRendezvousBack() (an older instance asked
// for the rendezvous and has it now, with this start's request: the owner ends quietly, as a start
// that reached a running instance does) and Superseded() (a newer instance kept it: the owner
// ends, so that one instance is left and every later start reaches it).
//
// Every descriptor is close-on-exec. One thread at a time; the endpoint starts none of its own.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/instance/InstanceProtocol.h"
#include "platform/instance/RendezvousKeeper.h"
#include "platform/posix/UniqueFd.h"

namespace kestrin::instance {

inline constexpr std::size_t kMaxPendingClients = 64;

class Endpoint final : private RendezvousKeeper::Listening {
 public:
  using Claimed = RendezvousClaim;

  // Removes a socket left behind by an instance that died, and listens in its place. Only for the
  // holder of the claim: the lock guarantees that no live instance is listening there. On failure
  // returns nullptr, says why in whyNot, and the claim is given up with `claimed`.
  static std::unique_ptr<Endpoint> Listen(Claimed claimed,
                                          std::chrono::milliseconds silentClientDeadline,
                                          std::string& whyNot);

  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;
  // Removes the socket (when it is still ours) while still holding the claim, then gives the
  // claim up.
  ~Endpoint();

  int Descriptor() const noexcept { return poller_.Get(); }
  int HandleReadable();
  // The token of the latest relaunch that carried one, once; empty when none came since.
  std::string TakeActivationToken() { return std::exchange(activationToken_, {}); }

  // Whether another instance holds the claim now; the endpoint has left the rendezvous to it.
  bool Superseded() const noexcept { return keeper_.Superseded(); }
  // Whether an older instance asked for the rendezvous and has it now, with this start's request.
  bool GaveTheRendezvousBack() const noexcept { return keeper_.GaveItBack(); }

  // Asked before a relaunch is acknowledged: false when the owner could not serve it now (too
  // few descriptors left for the window it opens). The starter is then sent Refused instead, so
  // that it says so rather than run beside this instance.
  void SetRelaunchCheck(std::function<bool()> canServe) { canServe_ = std::move(canServe); }

  std::size_t PendingClients() const noexcept { return pending_.size(); }
  const std::string& SocketPath() const noexcept { return keeper_.SocketPath(); }

 private:
  using Clock = RendezvousKeeper::Clock;

  struct PendingClient {
    UniqueFd socket;
    pid_t pid;
    MessageReader reader{MessageKind::Relaunch};
    Clock deadline;
  };
  enum class Served { Waiting, Relaunch, Dropped, GaveBack };

  Endpoint(Claimed claimed, std::chrono::milliseconds silentClientDeadline);
  bool StartListening(std::string& whyNot);

  int ServePendingClients();
  Served Serve(PendingClient& client);
  void AcceptNewClients(Clock now);
  bool RefuseWithSpare();
  bool IsWaiting(pid_t pid) const;
  void Admit(UniqueFd client, pid_t pid, Clock now);
  void DropSilentClients(Clock now);
  void Forget(PendingClient& client);
  void PauseAccepting(Clock now);
  void ResumeAcceptingIfDue(Clock now);
  void WatchListenerWhileThereIsRoom();
  void DrainTimer();
  void ArmTimer();

  void Rebound(UniqueFd listener, Clock now) override;
  void Left() override;

  RendezvousKeeper keeper_;  // first in, last out: the claim it holds outlives everything else
  std::chrono::milliseconds silentClientDeadline_;
  UniqueFd listener_;
  bool listenerWatched_ = false;
  UniqueFd timer_;
  UniqueFd poller_;
  // Held for the moment the process runs out: given up to take one more connection and tell its
  // starter why it cannot be served, then held again.
  UniqueFd spare_;
  std::function<bool()> canServe_;
  std::vector<PendingClient> pending_;  // oldest first
  std::optional<Clock> acceptingPausedUntil_;
  std::string activationToken_;
};

}  // namespace kestrin::instance
