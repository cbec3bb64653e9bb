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
// The endpoint keeps its rendezvous: an inotify watch on the directory tells it when something
// there changes, and a moment later it checks that the directory, the lock file and the socket are
// still its own. Whatever was removed or replaced is made again (a directory planted at the
// socket's name is moved aside) and the socket bound again, so later starts still find it. The
// watch costs nothing while nothing changes, and a flood of changes one wake-up per check.
//
// Should another instance have taken the claim meanwhile (a start that came while the rendezvous
// was gone), the one that ran first is the one to stay, with its history and its windows: the
// endpoint asks the newer one for the rendezvous back (see InstanceProtocol.h), and once it has
// it, binds again and counts the newer one's start as a relaunch it served. Asked so itself, an
// endpoint from our own user gives its claim up (lock and socket) before it answers with its own
// start's request, and says so in GaveTheRendezvousBack(): the owner then ends quietly, as a
// start that reached a running instance does. A newer instance that does not answer, or does not
// know the request, keeps the rendezvous: the endpoint leaves it and says so in Superseded(), and
// the owner ends, so that one instance is left and every later start reaches it.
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

#include "platform/instance/InstanceDirectory.h"
#include "platform/instance/InstanceProtocol.h"
#include "platform/instance/Reclaim.h"
#include "platform/posix/UniqueFd.h"

namespace kestrin::instance {

inline constexpr std::size_t kMaxPendingClients = 64;

// For a process that ends at once (a lost display, a quit that could not finish) and removes its
// socket on the way: from here on no endpoint binds its socket again, and one doing so now has
// finished, so that what the caller removes next stays removed. Async-signal-safe.
void StopRebinding();

class Endpoint {
 public:
  // What a starting instance has once it holds the claim (the locked lock file) in the directory.
  struct Claimed {
    InstanceDirectory directory;
    UniqueFd lock;
    std::string socketName;
    std::string lockName;    // the lock file's, in the directory
    std::string socketPath;  // for bind(): SocketPathIn(directory, socketName)
    // What this start would have sent a running instance, handed to an older one that asks for
    // the rendezvous back; empty for none.
    std::string activationToken = {};
  };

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
  bool Superseded() const noexcept { return superseded_; }
  // Whether an older instance asked for the rendezvous and has it now, with this start's request.
  bool GaveTheRendezvousBack() const noexcept { return gaveBack_; }

  // Asked before a relaunch is acknowledged: false when the owner could not serve it now (too
  // few descriptors left for the window it opens). The starter is then sent Refused instead, so
  // that it says so rather than run beside this instance.
  void SetRelaunchCheck(std::function<bool()> canServe) { canServe_ = std::move(canServe); }

  std::size_t PendingClients() const noexcept { return pending_.size(); }
  const std::string& SocketPath() const noexcept { return claimed_.socketPath; }

 private:
  using Clock = std::chrono::nanoseconds;  // CLOCK_MONOTONIC, the clock the timer runs on

  struct PendingClient {
    UniqueFd socket;
    pid_t pid;
    MessageReader reader{MessageKind::Relaunch};
    Clock deadline;
  };
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  enum class Served { Waiting, Relaunch, Dropped, GaveBack };

  Endpoint(Claimed claimed, std::chrono::milliseconds silentClientDeadline);
  bool StartListening(std::string& whyNot);
  UniqueFd BindListener(std::string& whyNot);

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

  void WatchDirectory();
  bool DrainDirectoryWatch();
  void ListenToDirectoryWatch(bool listening);
  void KeepTheRendezvous(Clock now);
  bool DirectoryIsStillOurs() const;
  bool ReopenDirectory();
  enum class Claim { Held, HeldElsewhere, Unknown };
  Claim RetakeLock();
  bool SocketIsStillOurs() const;
  bool BindAgain(Clock now);
  void LeaveTheRendezvous();
  void GiveUpTheRendezvous();

  void AskForTheRendezvousBack(Clock now);
  int ContinueReclaim(Clock now);
  void GiveTheRendezvousBack(PendingClient& client);

  Claimed claimed_;  // first in, last out: the claim outlives everything else
  std::chrono::milliseconds silentClientDeadline_;
  UniqueFd listener_;
  FileIdentity socketIdentity_;  // of the file the listener is bound to
  bool listenerWatched_ = false;
  UniqueFd timer_;
  UniqueFd poller_;
  UniqueFd directoryWatch_;             // inotify; empty where there is none to be had
  bool directoryWatched_ = true;        // in the poller with EPOLLIN, else until the next check
  // Held for the moment the process runs out: given up to take one more connection and tell its
  // starter why it cannot be served, then held again.
  UniqueFd spare_;
  std::function<bool()> canServe_;
  std::vector<PendingClient> pending_;  // oldest first
  std::optional<Clock> acceptingPausedUntil_;
  std::optional<Clock> rendezvousCheckDue_;
  std::string activationToken_;
  std::unique_ptr<ReclaimRequest> reclaim_;  // while the rendezvous is asked back
  std::optional<Clock> reclaimUntil_;        // from the first time it was asked for
  bool superseded_ = false;
  bool gaveBack_ = false;
};

}  // namespace kestrin::instance
