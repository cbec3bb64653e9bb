#pragma once
// Keeps the running instance's rendezvous (its directory, lock file and socket) in place for as
// long as it runs, on behalf of the Endpoint that serves the clients who come through the socket.
//
// An inotify watch on the directory tells the keeper when something there changes, and a moment
// later it checks that the directory, the lock file and the socket are still its own. Whatever was
// removed or replaced is made again (a directory planted at the socket's name is moved aside) and
// the socket bound again, so later starts still find it. The watch costs nothing while nothing
// changes, and a flood of changes one wake-up per check.
//
// Should another instance have taken the claim meanwhile (a start that came while the rendezvous
// was gone), the one that ran first is the one to stay, with its history and its windows: the
// keeper asks the newer one for the rendezvous back (see InstanceProtocol.h), and once it has it,
// binds again and hands the newer one's start to the endpoint as a relaunch served. Asked so
// itself, by an older instance of our own user, the keeper gives its claim up (lock and socket)
// before it answers with its own start's request, and says so in GaveItBack(). A newer instance
// that does not answer, or does not know the request, keeps the rendezvous: the keeper leaves it
// and says so in Superseded().
//
// The keeper binds the listening socket but does not hold it: the endpoint does, and is told
// through Listening when the keeper replaces it or leaves the rendezvous. The keeper's own
// descriptors wait in the endpoint's epoll set, and it names the moment it next needs a wake-up
// in NextDeadline(). Every descriptor is close-on-exec. One thread at a time.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/instance/InstanceDirectory.h"
#include "platform/instance/Reclaim.h"
#include "platform/posix/UniqueFd.h"

namespace kestrin::instance {

// For a process that ends at once (a lost display, a quit that could not finish) and removes its
// socket on the way: from here on no keeper binds its socket again, and one doing so now has
// finished, so that what the caller removes next stays removed. Async-signal-safe.
void StopRebinding();

// What a starting instance has once it holds the claim (the locked lock file) in the directory.
struct RendezvousClaim {
  InstanceDirectory directory;
  UniqueFd lock;
  std::string socketName;
  std::string lockName;    // the lock file's, in the directory
  std::string socketPath;  // for bind(): SocketPathIn(directory, socketName)
  // What this start would have sent a running instance, handed to an older one that asks for
  // the rendezvous back; empty for none.
  std::string activationToken = {};
};

class RendezvousKeeper {
 public:
  using Clock = std::chrono::nanoseconds;  // CLOCK_MONOTONIC, the clock the endpoint's timer runs on

  // The side that holds the listening socket and takes connections from it.
  class Listening {
   public:
    // The socket was bound again: `listener` takes the place of the one held so far, once the
    // starters already queued on that one are taken.
    virtual void Rebound(UniqueFd listener, Clock now) = 0;
    // The rendezvous is left: the listener goes, and no connection is taken any more.
    virtual void Left() = 0;

   protected:
    ~Listening() = default;
  };

  // A start of the newer instance, served here once it gave the rendezvous back.
  struct StartServed {
    std::string activationToken;  // empty for none
  };

  RendezvousKeeper(RendezvousClaim claim, Listening& listening);
  RendezvousKeeper(const RendezvousKeeper&) = delete;
  RendezvousKeeper& operator=(const RendezvousKeeper&) = delete;
  // Removes the socket when it is still ours, then gives the claim up.
  ~RendezvousKeeper();

  // Removes whatever a dead instance left at the socket's name and binds the first listener there,
  // private to our user. On failure: an empty descriptor, and whyNot says why.
  UniqueFd Bind(std::string& whyNot);
  // From here on the directory is watched, through `poller`, an epoll set that outlives the keeper.
  void StartWatching(int poller);

  // Called at every wake-up of the poller: looks at what changed and at a reclaim under way, and
  // mends the rendezvous where it is due.
  std::optional<StartServed> Keep(Clock now);
  // When Keep() is next due without any descriptor of the keeper's becoming readable.
  std::optional<Clock> NextDeadline() const;

  // Asked by an older instance, over `starter`: everything of the claim goes before the answer.
  void GiveBack(int starter);
  // Removes the socket now when it is still ours; the keeper binds nothing again afterwards.
  void RemoveSocket();

  bool Superseded() const noexcept { return superseded_; }
  bool GaveItBack() const noexcept { return gaveBack_; }
  const std::string& SocketPath() const noexcept { return claim_.socketPath; }
  // The socket's path as a user would write it, for messages.
  std::string ShownSocketPath() const { return claim_.directory.path + "/" + claim_.socketName; }

 private:
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  enum class Claim { Held, HeldElsewhere, Unknown };

  void WatchDirectory();
  bool DrainDirectoryWatch();
  void ListenToDirectoryWatch(bool listening);
  void Check(Clock now);
  bool DirectoryIsStillOurs() const;
  bool ReopenDirectory();
  Claim RetakeLock();
  bool SocketIsStillOurs() const;
  bool BindAgain(Clock now);
  void Leave();
  void GiveUp();

  void AskForTheRendezvousBack(Clock now);
  std::optional<StartServed> ContinueReclaim(Clock now);

  RendezvousClaim claim_;  // first in, last out: the claim outlives everything else
  Listening& listening_;
  int poller_ = -1;
  std::optional<FileIdentity> socketIdentity_;  // of the file bound, while the rendezvous is ours
  UniqueFd directoryWatch_;       // inotify; empty where there is none to be had
  bool directoryWatched_ = true;  // in the poller with EPOLLIN, else until the next check
  std::optional<Clock> checkDue_;
  std::unique_ptr<ReclaimRequest> reclaim_;  // while the rendezvous is asked back
  std::optional<Clock> reclaimUntil_;        // from the first time it was asked for
  bool superseded_ = false;
  bool gaveBack_ = false;
};

}  // namespace kestrin::instance
