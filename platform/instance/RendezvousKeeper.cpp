#include "platform/instance/RendezvousKeeper.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/instance/InstanceProtocol.h"
#include "platform/instance/LockFile.h"
#include "platform/instance/PollerWatch.h"
#include "platform/instance/SocketIo.h"
#include "platform/instance/UnixAddress.h"
#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::instance {

namespace {

// Room for a crowd of starters and for a flood's connections between two cycles of the loop.
constexpr int kBacklog = 512;
// A cleaner empties a directory entry by entry: the rendezvous is looked at once it has done.
constexpr std::chrono::milliseconds kRendezvousSettle{100};
// Binding again failed (out of descriptors, say): tried again after this.
constexpr std::chrono::milliseconds kRendezvousRetry{1000};
// The newer instance that took the claim is asked for it back: it holds the lock a moment before
// it listens, and greets only once its loop runs, which a start that loads its font first reaches
// late on a busy machine. Past this the older one leaves the rendezvous to it.
constexpr std::chrono::milliseconds kReclaimPatience{5000};
// While the newer one has no socket yet, how often the older one looks again.
constexpr std::chrono::milliseconds kReclaimRetry{10};

constexpr std::uint32_t kDirectoryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                            IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

using Clock = RendezvousKeeper::Clock;

Clock After(Clock now, std::chrono::milliseconds delay) {
  return now + std::chrono::duration_cast<Clock>(delay);
}

std::string Describe(const std::string& what) { return what + ": " + std::strerror(errno); }

bool IsPrivateSocket(const struct stat& status) {
  return S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Holding the claim, whatever is at our name was left by an instance that died or planted by
// someone: a file goes, a directory is moved aside.
bool ClearName(int directory, const std::string& name, std::string& whyNot) {
  if (::unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno == EISDIR || errno == EPERM) return MoveAside(directory, name, whyNot);
  whyNot = Describe("cannot remove " + name);
  return false;
}

// An ending process and a keeper that finds its socket gone must not cross: either the keeper
// sees the end coming and leaves the socket alone, or the end waits until the new socket is bound
// and then removes it. Sequentially consistent, so one of the two sees the other.
std::atomic<bool> gEnding{false};
std::atomic<bool> gRebinding{false};

}  // namespace

void StopRebinding() {
  gEnding.store(true);
  // Bounded: a bind takes microseconds; a thread stopped in the middle of one must not keep the
  // process from ending.
  for (int waited = 0; gRebinding.load() && waited < 1000; ++waited) {
    const timespec pause{0, 100000};
    ::nanosleep(&pause, nullptr);
  }
}

RendezvousKeeper::RendezvousKeeper(RendezvousClaim claim, Listening& listening)
    : claim_(std::move(claim)), listening_(listening) {}

// Only our own socket: another instance may have taken the name since.
RendezvousKeeper::~RendezvousKeeper() { RemoveSocket(); }

void RendezvousKeeper::RemoveSocket() {
  if (socketIdentity_ && SocketIsStillOurs()) {
    ::unlinkat(claim_.directory.descriptor.Get(), claim_.socketName.c_str(), 0);
  }
  socketIdentity_.reset();
}

UniqueFd RendezvousKeeper::Bind(std::string& whyNot) {
  const int directory = claim_.directory.descriptor.Get();
  const std::string shownPath = ShownSocketPath();
  const auto address = UnixAddress::ForPath(claim_.socketPath);
  if (!address) {
    whyNot = "no usable socket address for " + shownPath;
    return {};
  }
  if (!ClearName(directory, claim_.socketName, whyNot)) {
    whyNot = "in " + claim_.directory.path + ": " + whyNot;
    return {};
  }
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // bind() gives the new file the unbound socket's mode less the umask: set to 0600 here, the
  // socket is never open to others for an instant, and the process-wide umask, which other
  // threads rely on, is left alone.
  if (!listener || ::fchmod(listener.Get(), S_IRUSR | S_IWUSR) != 0 ||
      ::bind(listener.Get(), address->Get(), address->length) != 0) {
    whyNot = Describe("cannot create " + shownPath);
    return {};
  }
  struct stat status {};
  const bool bound =
      ::fstatat(directory, claim_.socketName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  if (!bound || !IsPrivateSocket(status)) {
    if (bound) ::unlinkat(directory, claim_.socketName.c_str(), 0);
    whyNot = shownPath + " is not private";
    return {};
  }
  if (::listen(listener.Get(), kBacklog) != 0) {
    ::unlinkat(directory, claim_.socketName.c_str(), 0);
    whyNot = Describe("cannot listen on " + shownPath);
    return {};
  }
  socketIdentity_ = FileIdentity{status.st_dev, status.st_ino};
  return listener;
}

void RendezvousKeeper::StartWatching(int poller) {
  poller_ = poller;
  WatchDirectory();
}

std::optional<RendezvousKeeper::StartServed> RendezvousKeeper::Keep(Clock now) {
  if (DrainDirectoryWatch() && !checkDue_) {
    checkDue_ = After(now, kRendezvousSettle);
    // Whatever else changes before the check is covered by it: a flood of changes wakes the
    // owner once per check, not once per change.
    ListenToDirectoryWatch(false);
  }
  if (checkDue_ && *checkDue_ <= now) Check(now);
  return ContinueReclaim(now);
}

std::optional<Clock> RendezvousKeeper::NextDeadline() const {
  std::optional<Clock> next = checkDue_;
  if (reclaim_ && (!next || *reclaimUntil_ < *next)) next = reclaimUntil_;
  return next;
}

// Best effort: without inotify (the user's instances used up) the endpoint works as before.
void RendezvousKeeper::WatchDirectory() {
  if (!directoryWatch_) {
    directoryWatch_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!directoryWatch_) return;
    if (!Watch(poller_, directoryWatch_.Get(), EPOLLIN)) {
      directoryWatch_.Reset();
      return;
    }
  }
  // Through the descriptor, the directory that was checked is the one watched.
  const std::string viaDescriptor =
      "/proc/self/fd/" + std::to_string(claim_.directory.descriptor.Get());
  if (::inotify_add_watch(directoryWatch_.Get(), viaDescriptor.c_str(), kDirectoryChanges) < 0) {
    ::inotify_add_watch(directoryWatch_.Get(), claim_.directory.path.c_str(), kDirectoryChanges);
  }
}

// Whether anything changed in the directory; which entry does not matter, since the check that
// follows looks at everything that counts.
bool RendezvousKeeper::DrainDirectoryWatch() {
  if (!directoryWatch_) return false;
  bool changed = false;
  alignas(inotify_event) char events[4096];
  while (RetryOnInterrupt([&] { return ::read(directoryWatch_.Get(), events, sizeof events); }) >
         0) {
    changed = true;
  }
  return changed;
}

void RendezvousKeeper::ListenToDirectoryWatch(bool listening) {
  if (!directoryWatch_ || listening == directoryWatched_) return;
  if (Watch(poller_, directoryWatch_.Get(), listening ? std::uint32_t{EPOLLIN} : 0U,
            EPOLL_CTL_MOD)) {
    directoryWatched_ = listening;
  }
}

void RendezvousKeeper::Check(Clock now) {
  checkDue_.reset();
  // What changed up to here is what the check looks at; a change after it wakes the owner again.
  DrainDirectoryWatch();
  ListenToDirectoryWatch(true);
  if (!socketIdentity_) return;
  if (!DirectoryIsStillOurs() && !ReopenDirectory()) {
    checkDue_ = After(now, kRendezvousRetry);
    return;
  }
  switch (RetakeLock()) {
    case Claim::Held: break;
    case Claim::HeldElsewhere: AskForTheRendezvousBack(now); return;
    case Claim::Unknown: checkDue_ = After(now, kRendezvousRetry); return;
  }
  reclaimUntil_.reset();
  if (!SocketIsStillOurs() && !BindAgain(now)) checkDue_ = After(now, kRendezvousRetry);
}

bool RendezvousKeeper::DirectoryIsStillOurs() const {
  struct stat held {};
  struct stat named {};
  return ::fstat(claim_.directory.descriptor.Get(), &held) == 0 && held.st_nlink > 0 &&
         ::lstat(claim_.directory.path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

bool RendezvousKeeper::ReopenDirectory() {
  std::string whyNot;
  auto directory = OpenInstanceDirectory(claim_.directory.runtimeDirectory, whyNot);
  if (!directory) return false;
  auto socketPath = SocketPathIn(*directory, claim_.socketName);
  if (!socketPath) return false;
  claim_.directory = std::move(*directory);
  claim_.socketPath = std::move(*socketPath);
  WatchDirectory();
  return true;
}

// HeldElsewhere when another instance holds the claim now. Unknown when the lock file could not
// be had at all: looked at again later.
RendezvousKeeper::Claim RendezvousKeeper::RetakeLock() {
  const int directory = claim_.directory.descriptor.Get();
  struct stat held {};
  struct stat named {};
  if (::fstat(claim_.lock.Get(), &held) == 0 &&
      ::fstatat(directory, claim_.lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
    return Claim::Held;
  }
  std::string whyNot;
  UniqueFd lock = OpenLockFile(directory, claim_.lockName,
                               claim_.directory.path + "/" + claim_.lockName, whyNot);
  if (!lock) return Claim::Unknown;
  switch (TryToLock(lock)) {
    case Lock::Taken: claim_.lock = std::move(lock); return Claim::Held;
    case Lock::Failed: return Claim::Unknown;
    case Lock::HeldElsewhere: return Claim::HeldElsewhere;
  }
  return Claim::Unknown;
}

bool RendezvousKeeper::SocketIsStillOurs() const {
  struct stat status {};
  return ::fstatat(claim_.directory.descriptor.Get(), claim_.socketName.c_str(), &status,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISSOCK(status.st_mode) && FileIdentity{status.st_dev, status.st_ino} == socketIdentity_;
}

bool RendezvousKeeper::BindAgain(Clock now) {
  gRebinding.store(true);
  if (gEnding.load()) {
    gRebinding.store(false);
    return false;
  }
  std::string whyNot;
  UniqueFd listener = Bind(whyNot);
  gRebinding.store(false);
  if (!listener) return false;
  listening_.Rebound(std::move(listener), now);
  return true;
}

void RendezvousKeeper::Leave() {
  socketIdentity_.reset();
  listening_.Left();
}

// The newer instance keeps the rendezvous: the owner ends, so that every later start reaches it.
void RendezvousKeeper::GiveUp() {
  Leave();
  reclaimUntil_.reset();
  superseded_ = true;
}

// --- mending a race with a newer instance ---------------------------------------------------

// The instance that holds the claim now took it after ours went, so it is the newer one: asked,
// it gives the claim back. Until it listens, the check comes again in a moment.
void RendezvousKeeper::AskForTheRendezvousBack(Clock now) {
  if (reclaim_) return;  // asked already; its answer is on its way
  if (!reclaimUntil_) reclaimUntil_ = After(now, kReclaimPatience);
  if (*reclaimUntil_ <= now) {
    GiveUp();
    return;
  }
  auto request = std::make_unique<ReclaimRequest>();
  switch (request->Connect(claim_.socketPath)) {
    case ReclaimRequest::Reach::Connected: break;
    case ReclaimRequest::Reach::NotListening: checkDue_ = After(now, kReclaimRetry); return;
    case ReclaimRequest::Reach::Failed: GiveUp(); return;
  }
  if (!Watch(poller_, request->Descriptor(), EPOLLIN)) {
    GiveUp();
    return;
  }
  reclaim_ = std::move(request);
}

std::optional<RendezvousKeeper::StartServed> RendezvousKeeper::ContinueReclaim(Clock now) {
  if (!reclaim_) return std::nullopt;
  const ReclaimRequest::Step step = reclaim_->Continue();
  if (step == ReclaimRequest::Step::Waiting && *reclaimUntil_ > now) return std::nullopt;
  StartServed served{std::string(reclaim_->ActivationToken())};
  Unwatch(poller_, reclaim_->Descriptor());
  reclaim_.reset();
  if (step != ReclaimRequest::Step::Returned) {
    GiveUp();
    return std::nullopt;
  }
  // The lock is free now: taken again, and the socket bound again, at once. Should yet another
  // start have taken it in between, that one is asked in turn.
  Check(now);
  return served;
}

// Asked by an older instance of our user (only such a peer is ever greeted): everything of the
// claim goes before the answer, so that the older one finds the lock free as soon as it reads it.
void RendezvousKeeper::GiveBack(int starter) {
  RemoveSocket();
  Leave();
  // Explicitly, as a child may share the open lock file, and closing ours would not release it.
  ::flock(claim_.lock.Get(), LOCK_UN);
  claim_.lock.Reset();
  SendMessage(starter, EncodeRelaunch(claim_.activationToken));
  gaveBack_ = true;
}

}  // namespace kestrin::instance
