#include "platform/instance/Endpoint.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>

#include "platform/instance/LockFile.h"
#include "platform/instance/SocketIo.h"
#include "platform/instance/UnixAddress.h"
#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::instance {

namespace {

// Room for a crowd of starters and for a flood's connections between two cycles of the loop.
constexpr int kBacklog = 512;
// A flood of connections is taken in slices, so the owner's loop runs between them.
constexpr int kAcceptBatch = 64;
// Out of descriptors: stop accepting for a moment instead of spinning on a listener that stays
// readable.
constexpr std::chrono::milliseconds kAcceptPause{100};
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

std::string Describe(const std::string& what) { return what + ": " + std::strerror(errno); }

bool Watch(int poller, int fd, std::uint32_t events, int operation = EPOLL_CTL_ADD) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return ::epoll_ctl(poller, operation, fd, &event) == 0;
}

// A descriptor inherited by a child keeps its file open after we close ours, and epoll would go
// on reporting it; so every watched descriptor is taken out before it is closed.
void Unwatch(int poller, int fd) { ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr); }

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

// An ending process and an endpoint that finds its socket gone must not cross: either the
// endpoint sees the end coming and leaves the socket alone, or the end waits until the new
// socket is bound and then removes it. Sequentially consistent, so one of the two sees the other.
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

std::unique_ptr<Endpoint> Endpoint::Listen(Claimed claimed,
                                           std::chrono::milliseconds silentClientDeadline,
                                           std::string& whyNot) {
  std::unique_ptr<Endpoint> endpoint(new Endpoint(std::move(claimed), silentClientDeadline));
  if (!endpoint->StartListening(whyNot)) return nullptr;
  return endpoint;
}

Endpoint::Endpoint(Claimed claimed, std::chrono::milliseconds silentClientDeadline)
    : claimed_(std::move(claimed)), silentClientDeadline_(silentClientDeadline) {}

Endpoint::~Endpoint() {
  // Only our own socket: another instance may have taken the name since.
  if (listener_ && SocketIsStillOurs()) {
    ::unlinkat(claimed_.directory.descriptor.Get(), claimed_.socketName.c_str(), 0);
  }
}

UniqueFd Endpoint::BindListener(std::string& whyNot) {
  const int directory = claimed_.directory.descriptor.Get();
  const std::string shownPath = claimed_.directory.path + "/" + claimed_.socketName;
  const auto address = UnixAddress::ForPath(claimed_.socketPath);
  if (!address) {
    whyNot = "no usable socket address for " + shownPath;
    return {};
  }
  if (!ClearName(directory, claimed_.socketName, whyNot)) {
    whyNot = "in " + claimed_.directory.path + ": " + whyNot;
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
      ::fstatat(directory, claimed_.socketName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  if (!bound || !IsPrivateSocket(status)) {
    if (bound) ::unlinkat(directory, claimed_.socketName.c_str(), 0);
    whyNot = shownPath + " is not private";
    return {};
  }
  if (::listen(listener.Get(), kBacklog) != 0) {
    ::unlinkat(directory, claimed_.socketName.c_str(), 0);
    whyNot = Describe("cannot listen on " + shownPath);
    return {};
  }
  socketIdentity_ = {status.st_dev, status.st_ino};
  return listener;
}

bool Endpoint::StartListening(std::string& whyNot) {
  listener_ = BindListener(whyNot);  // from here on the destructor removes the file
  if (!listener_) return false;
  timer_.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  poller_.Reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!timer_ || !poller_ || !Watch(poller_.Get(), timer_.Get(), EPOLLIN) ||
      !Watch(poller_.Get(), listener_.Get(), EPOLLIN)) {
    whyNot = Describe("cannot set up waiting for connections on " + claimed_.directory.path + "/" +
                      claimed_.socketName);
    return false;
  }
  listenerWatched_ = true;
  spare_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  WatchDirectory();
  return true;
}

int Endpoint::HandleReadable() {
  DrainTimer();
  const Clock now = MonotonicNow();
  if (DrainDirectoryWatch() && !rendezvousCheckDue_) {
    rendezvousCheckDue_ = now + std::chrono::duration_cast<Clock>(kRendezvousSettle);
    // Whatever else changes before the check is covered by it: a flood of changes wakes the
    // owner once per check, not once per change.
    ListenToDirectoryWatch(false);
  }
  if (rendezvousCheckDue_ && *rendezvousCheckDue_ <= now) KeepTheRendezvous(now);
  int relaunches = ContinueReclaim(now);
  // Those already waiting go first, so that a flood of newcomers cannot hold up a starting
  // instance whose request has arrived.
  relaunches += ServePendingClients();
  ResumeAcceptingIfDue(now);
  AcceptNewClients(now);
  DropSilentClients(now);
  WatchListenerWhileThereIsRoom();
  ArmTimer();
  return relaunches;
}

int Endpoint::ServePendingClients() {
  int relaunches = 0;
  std::erase_if(pending_, [&](PendingClient& client) {
    // Once the rendezvous is given back, the others' starters find the older instance instead.
    const Served served = gaveBack_ ? Served::Dropped : Serve(client);
    if (served == Served::Waiting) return false;
    if (served == Served::Relaunch) ++relaunches;
    Forget(client);
    return true;
  });
  return relaunches;
}

Endpoint::Served Endpoint::Serve(PendingClient& client) {
  // A starter gone before a whole request is dropped as one that sent a wrong one.
  const Verdict verdict = ReadWhatArrived(client.socket.Get(), client.reader);
  if (verdict == Verdict::Incomplete) return Served::Waiting;
  if (verdict == Verdict::Reclaimed) {
    GiveTheRendezvousBack(client);
    return Served::GaveBack;
  }
  if (verdict != Verdict::Accepted) return Served::Dropped;
  if (canServe_ && !canServe_()) {
    SendMessage(client.socket.Get(), MessageKind::Refused);
    return Served::Dropped;
  }
  if (const std::string_view token = client.reader.ActivationToken(); !token.empty()) {
    activationToken_ = token;
  }
  // The request counts even if the starter has stopped listening for the answer.
  SendMessage(client.socket.Get(), MessageKind::Acknowledge);
  return Served::Relaunch;
}

void Endpoint::AcceptNewClients(Clock now) {
  if (acceptingPausedUntil_ || !listener_) return;
  for (int accepted = 0; accepted < kAcceptBatch && pending_.size() < kMaxPendingClients;
       ++accepted) {
    UniqueFd client(RetryOnInterrupt([&] {
      return ::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }));
    if (!client) {
      if (errno == EAGAIN) return;
      if (errno == EMFILE || errno == ENFILE) {
        if (RefuseWithSpare()) continue;
        PauseAccepting(now);
        return;
      }
      if (errno == ENOBUFS || errno == ENOMEM) {
        PauseAccepting(now);
        return;
      }
      continue;  // that connection is gone (ECONNABORTED and the like); the next may be fine
    }
    // Another user gets nothing, not even a greeting: closed as it comes. So does a second
    // connection of a process that already waits: a starter makes one at a time. (A peer in
    // another pid namespace shows as pid 0, which tells processes apart no more.)
    const auto peer = CredentialsOfPeer(client.Get());
    if (!peer || peer->uid != ::geteuid() || (peer->pid > 0 && IsWaiting(peer->pid))) continue;
    if (!SendMessage(client.Get(), MessageKind::Greeting)) continue;
    Admit(std::move(client), peer->pid, now);
  }
}

// Out of descriptors: the spare takes the connection for as long as it takes to say why it is
// not served, so the starter neither waits out its timeout nor starts an instance of its own.
bool Endpoint::RefuseWithSpare() {
  if (!spare_) return false;
  spare_.Reset();
  UniqueFd client(RetryOnInterrupt([&] {
    return ::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  }));
  const bool taken = static_cast<bool>(client);
  if (taken) {
    const auto peer = CredentialsOfPeer(client.Get());
    if (peer && peer->uid == ::geteuid()) SendMessage(client.Get(), MessageKind::Refused);
    client.Reset();
  }
  spare_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  return taken;
}

bool Endpoint::IsWaiting(pid_t pid) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [pid](const PendingClient& client) { return client.pid == pid; });
}

void Endpoint::Admit(UniqueFd client, pid_t pid, Clock now) {
  if (!Watch(poller_.Get(), client.Get(), EPOLLIN)) return;
  pending_.push_back({std::move(client), pid, MessageReader(MessageKind::Relaunch),
                      now + std::chrono::duration_cast<Clock>(silentClientDeadline_)});
}

void Endpoint::DropSilentClients(Clock now) {
  std::erase_if(pending_, [&](PendingClient& client) {
    if (client.deadline > now) return false;
    Forget(client);
    return true;
  });
}

void Endpoint::Forget(PendingClient& client) {
  Unwatch(poller_.Get(), client.socket.Get());
  client.socket.Reset();
}

void Endpoint::PauseAccepting(Clock now) {
  acceptingPausedUntil_ = now + std::chrono::duration_cast<Clock>(kAcceptPause);
}

void Endpoint::ResumeAcceptingIfDue(Clock now) {
  if (acceptingPausedUntil_ && *acceptingPausedUntil_ <= now) acceptingPausedUntil_.reset();
}

// With every place taken (or no descriptors to spare) the listener stays in the poller without
// events, so the loop does not spin on connections it cannot take yet; they wait in the backlog.
void Endpoint::WatchListenerWhileThereIsRoom() {
  const bool wanted = listener_ && !acceptingPausedUntil_ && pending_.size() < kMaxPendingClients;
  if (!listener_ || wanted == listenerWatched_) return;
  if (Watch(poller_.Get(), listener_.Get(), wanted ? std::uint32_t{EPOLLIN} : 0U, EPOLL_CTL_MOD)) {
    listenerWatched_ = wanted;
  }
}

void Endpoint::DrainTimer() {
  std::uint64_t expirations = 0;
  while (RetryOnInterrupt([&] { return ::read(timer_.Get(), &expirations, sizeof expirations); }) >
         0) {}
}

// The timer wakes the owner for the next deadline only; with nobody waiting it is off, so an idle
// endpoint costs no wake-ups at all.
void Endpoint::ArmTimer() {
  std::optional<Clock> next = acceptingPausedUntil_;
  if (rendezvousCheckDue_ && (!next || *rendezvousCheckDue_ < *next)) next = rendezvousCheckDue_;
  if (reclaim_ && (!next || *reclaimUntil_ < *next)) next = reclaimUntil_;
  for (const PendingClient& client : pending_) {
    if (!next || client.deadline < *next) next = client.deadline;
  }
  itimerspec setting{};
  if (next) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*next);
    setting.it_value.tv_sec = seconds.count();
    setting.it_value.tv_nsec = (*next - seconds).count();
    if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
  }
  ::timerfd_settime(timer_.Get(), TFD_TIMER_ABSTIME, &setting, nullptr);
}

// --- keeping the rendezvous ----------------------------------------------------------------

// Best effort: without inotify (the user's instances used up) the endpoint works as before.
void Endpoint::WatchDirectory() {
  if (!directoryWatch_) {
    directoryWatch_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!directoryWatch_) return;
    if (!Watch(poller_.Get(), directoryWatch_.Get(), EPOLLIN)) {
      directoryWatch_.Reset();
      return;
    }
  }
  // Through the descriptor, the directory that was checked is the one watched.
  const std::string viaDescriptor =
      "/proc/self/fd/" + std::to_string(claimed_.directory.descriptor.Get());
  if (::inotify_add_watch(directoryWatch_.Get(), viaDescriptor.c_str(), kDirectoryChanges) < 0) {
    ::inotify_add_watch(directoryWatch_.Get(), claimed_.directory.path.c_str(), kDirectoryChanges);
  }
}

// Whether anything changed in the directory; which entry does not matter, since the check that
// follows looks at everything that counts.
bool Endpoint::DrainDirectoryWatch() {
  if (!directoryWatch_) return false;
  bool changed = false;
  alignas(inotify_event) char events[4096];
  while (RetryOnInterrupt([&] { return ::read(directoryWatch_.Get(), events, sizeof events); }) >
         0) {
    changed = true;
  }
  return changed;
}

void Endpoint::ListenToDirectoryWatch(bool listening) {
  if (!directoryWatch_ || listening == directoryWatched_) return;
  if (Watch(poller_.Get(), directoryWatch_.Get(), listening ? std::uint32_t{EPOLLIN} : 0U,
            EPOLL_CTL_MOD)) {
    directoryWatched_ = listening;
  }
}

void Endpoint::KeepTheRendezvous(Clock now) {
  rendezvousCheckDue_.reset();
  // What changed up to here is what the check looks at; a change after it wakes the owner again.
  DrainDirectoryWatch();
  ListenToDirectoryWatch(true);
  if (!listener_) return;
  if (!DirectoryIsStillOurs() && !ReopenDirectory()) {
    rendezvousCheckDue_ = now + std::chrono::duration_cast<Clock>(kRendezvousRetry);
    return;
  }
  switch (RetakeLock()) {
    case Claim::Held: break;
    case Claim::HeldElsewhere: AskForTheRendezvousBack(now); return;
    case Claim::Unknown:
      rendezvousCheckDue_ = now + std::chrono::duration_cast<Clock>(kRendezvousRetry);
      return;
  }
  reclaimUntil_.reset();
  if (!SocketIsStillOurs() && !BindAgain(now)) {
    rendezvousCheckDue_ = now + std::chrono::duration_cast<Clock>(kRendezvousRetry);
  }
}

bool Endpoint::DirectoryIsStillOurs() const {
  struct stat held {};
  struct stat named {};
  return ::fstat(claimed_.directory.descriptor.Get(), &held) == 0 && held.st_nlink > 0 &&
         ::lstat(claimed_.directory.path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

bool Endpoint::ReopenDirectory() {
  std::string whyNot;
  auto directory = OpenInstanceDirectory(claimed_.directory.runtimeDirectory, whyNot);
  if (!directory) return false;
  auto socketPath = SocketPathIn(*directory, claimed_.socketName);
  if (!socketPath) return false;
  claimed_.directory = std::move(*directory);
  claimed_.socketPath = std::move(*socketPath);
  WatchDirectory();
  return true;
}

// HeldElsewhere when another instance holds the claim now. Unknown when the lock file could not
// be had at all: looked at again later.
Endpoint::Claim Endpoint::RetakeLock() {
  const int directory = claimed_.directory.descriptor.Get();
  struct stat held {};
  struct stat named {};
  if (::fstat(claimed_.lock.Get(), &held) == 0 &&
      ::fstatat(directory, claimed_.lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
    return Claim::Held;
  }
  std::string whyNot;
  UniqueFd lock = OpenLockFile(directory, claimed_.lockName,
                               claimed_.directory.path + "/" + claimed_.lockName, whyNot);
  if (!lock) return Claim::Unknown;
  switch (TryToLock(lock)) {
    case Lock::Taken: claimed_.lock = std::move(lock); return Claim::Held;
    case Lock::Failed: return Claim::Unknown;
    case Lock::HeldElsewhere: return Claim::HeldElsewhere;
  }
  return Claim::Unknown;
}

bool Endpoint::SocketIsStillOurs() const {
  struct stat status {};
  return ::fstatat(claimed_.directory.descriptor.Get(), claimed_.socketName.c_str(), &status,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISSOCK(status.st_mode) && FileIdentity{status.st_dev, status.st_ino} == socketIdentity_;
}

bool Endpoint::BindAgain(Clock now) {
  gRebinding.store(true);
  if (gEnding.load()) {
    gRebinding.store(false);
    return false;
  }
  std::string whyNot;
  UniqueFd listener = BindListener(whyNot);
  gRebinding.store(false);
  if (!listener) return false;
  // Starters already queued on the old socket are still answered.
  AcceptNewClients(now);
  Unwatch(poller_.Get(), listener_.Get());
  listener_ = std::move(listener);
  listenerWatched_ = Watch(poller_.Get(), listener_.Get(), EPOLLIN);
  return true;
}

void Endpoint::LeaveTheRendezvous() {
  Unwatch(poller_.Get(), listener_.Get());
  listenerWatched_ = false;
  listener_.Reset();
}

// The newer instance keeps the rendezvous: the owner ends, so that every later start reaches it.
void Endpoint::GiveUpTheRendezvous() {
  LeaveTheRendezvous();
  reclaimUntil_.reset();
  superseded_ = true;
}

// --- mending a race with a newer instance ---------------------------------------------------

// The instance that holds the claim now took it after ours went, so it is the newer one: asked,
// it gives the claim back. Until it listens, the check comes again in a moment.
void Endpoint::AskForTheRendezvousBack(Clock now) {
  if (reclaim_) return;  // asked already; its answer is on its way
  if (!reclaimUntil_) reclaimUntil_ = now + std::chrono::duration_cast<Clock>(kReclaimPatience);
  if (*reclaimUntil_ <= now) {
    GiveUpTheRendezvous();
    return;
  }
  auto request = std::make_unique<ReclaimRequest>();
  switch (request->Connect(claimed_.socketPath)) {
    case ReclaimRequest::Reach::Connected: break;
    case ReclaimRequest::Reach::NotListening:
      rendezvousCheckDue_ = now + std::chrono::duration_cast<Clock>(kReclaimRetry);
      return;
    case ReclaimRequest::Reach::Failed: GiveUpTheRendezvous(); return;
  }
  if (!Watch(poller_.Get(), request->Descriptor(), EPOLLIN)) {
    GiveUpTheRendezvous();
    return;
  }
  reclaim_ = std::move(request);
}

// Returns 1 for the newer instance's start, served here once the rendezvous is back.
int Endpoint::ContinueReclaim(Clock now) {
  if (!reclaim_) return 0;
  const ReclaimRequest::Step step = reclaim_->Continue();
  if (step == ReclaimRequest::Step::Waiting && *reclaimUntil_ > now) return 0;
  const std::string token(reclaim_->ActivationToken());
  Unwatch(poller_.Get(), reclaim_->Descriptor());
  reclaim_.reset();
  if (step != ReclaimRequest::Step::Returned) {
    GiveUpTheRendezvous();
    return 0;
  }
  if (!token.empty()) activationToken_ = token;
  // The lock is free now: taken again, and the socket bound again, at once. Should yet another
  // start have taken it in between, that one is asked in turn.
  KeepTheRendezvous(now);
  return 1;
}

// Asked by an older instance of our user (only such a peer is ever greeted): everything of the
// claim goes before the answer, so that the older one finds the lock free as soon as it reads it.
void Endpoint::GiveTheRendezvousBack(PendingClient& client) {
  const int directory = claimed_.directory.descriptor.Get();
  if (listener_ && SocketIsStillOurs()) ::unlinkat(directory, claimed_.socketName.c_str(), 0);
  LeaveTheRendezvous();
  // Explicitly, as a child may share the open lock file, and closing ours would not release it.
  ::flock(claimed_.lock.Get(), LOCK_UN);
  claimed_.lock.Reset();
  SendMessage(client.socket.Get(), EncodeRelaunch(claimed_.activationToken));
  gaveBack_ = true;
}

}  // namespace kestrin::instance
