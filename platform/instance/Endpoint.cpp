#include "platform/instance/Endpoint.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/instance/SocketIo.h"
#include "platform/instance/UnixAddress.h"
#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::instance {

namespace {

constexpr int kBacklog = 32;
// A flood of connections is taken in slices, so the owner's loop gets its turn between them.
constexpr int kAcceptBatch = 64;
// Out of descriptors: stop accepting for a moment instead of spinning on a listener that stays
// readable.
constexpr std::chrono::milliseconds kAcceptPause{100};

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

bool IsPrivateSocket(int directory, const std::string& name) {
  struct stat status {};
  return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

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
  if (listener_) {
    ::unlinkat(claimed_.directory.descriptor.Get(), claimed_.socketName.c_str(), 0);
  }
}

bool Endpoint::StartListening(std::string& whyNot) {
  const int directory = claimed_.directory.descriptor.Get();
  const auto address = UnixAddress::ForPath(claimed_.socketPath);
  if (!address) {
    whyNot = "no usable socket address in " + claimed_.directory.path;
    return false;
  }
  // Holding the claim, whatever is at our name was left by an instance that died.
  if (::unlinkat(directory, claimed_.socketName.c_str(), 0) != 0 && errno != ENOENT) {
    whyNot = Describe("cannot remove the old socket in " + claimed_.directory.path);
    return false;
  }
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // bind() gives the new file the unbound socket's mode less the umask: set to 0600 here, the
  // socket is never open to others for an instant, and the process-wide umask, which other
  // threads rely on, is left alone.
  if (!listener || ::fchmod(listener.Get(), S_IRUSR | S_IWUSR) != 0 ||
      ::bind(listener.Get(), address->Get(), address->length) != 0) {
    whyNot = Describe("cannot create the socket in " + claimed_.directory.path);
    return false;
  }
  listener_ = std::move(listener);  // from here on the destructor removes the file
  if (!IsPrivateSocket(directory, claimed_.socketName)) {
    whyNot = "the new socket in " + claimed_.directory.path + " is not private";
    return false;
  }
  if (::listen(listener_.Get(), kBacklog) != 0) {
    whyNot = Describe("cannot listen in " + claimed_.directory.path);
    return false;
  }
  timer_.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  poller_.Reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!timer_ || !poller_ || !Watch(poller_.Get(), listener_.Get(), EPOLLIN) ||
      !Watch(poller_.Get(), timer_.Get(), EPOLLIN)) {
    whyNot = Describe("cannot set up waiting for connections");
    return false;
  }
  return true;
}

int Endpoint::HandleReadable() {
  DrainTimer();
  const Clock now = MonotonicNow();
  // Those already waiting go first, so that a flood of newcomers cannot push out a starting
  // instance whose request has arrived.
  const int relaunches = ServePendingClients();
  ResumeAcceptingIfDue(now);
  AcceptNewClients(now);
  DropSilentClients(now);
  ArmTimer();
  return relaunches;
}

int Endpoint::ServePendingClients() {
  int relaunches = 0;
  std::erase_if(pending_, [&](PendingClient& client) {
    const Served served = Serve(client);
    if (served == Served::Waiting) return false;
    if (served == Served::Relaunch) ++relaunches;
    Forget(client);
    return true;
  });
  return relaunches;
}

Endpoint::Served Endpoint::Serve(PendingClient& client) {
  Verdict verdict = client.reader.Current();
  while (verdict == Verdict::Incomplete) {
    const auto space = client.reader.Space();
    const ssize_t received = RetryOnInterrupt(
        [&] { return ::recv(client.socket.Get(), space.data(), space.size(), MSG_DONTWAIT); });
    if (received == 0) return Served::Dropped;  // gone before a whole request
    if (received < 0) return errno == EAGAIN ? Served::Waiting : Served::Dropped;
    verdict = client.reader.Commit(static_cast<std::size_t>(received));
  }
  if (verdict != Verdict::Accepted) return Served::Dropped;
  // The request counts even if the starter has stopped listening for the answer.
  SendMessage(client.socket.Get(), MessageKind::Acknowledge);
  return Served::Relaunch;
}

void Endpoint::AcceptNewClients(Clock now) {
  if (acceptingPausedUntil_) return;
  for (int accepted = 0; accepted < kAcceptBatch; ++accepted) {
    UniqueFd client(RetryOnInterrupt([&] {
      return ::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }));
    if (!client) {
      if (errno == EAGAIN) return;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        PauseAccepting(now);
        return;
      }
      continue;  // that connection is gone (ECONNABORTED and the like); the next may be fine
    }
    // Another user gets nothing, not even a greeting: closed as it comes.
    if (!PeerIsOurUser(client.Get())) continue;
    if (!SendMessage(client.Get(), MessageKind::Greeting)) continue;
    Admit(std::move(client), now);
  }
}

void Endpoint::Admit(UniqueFd client, Clock now) {
  if (pending_.size() >= kMaxPendingClients) {
    Forget(pending_.front());
    pending_.erase(pending_.begin());
  }
  if (!Watch(poller_.Get(), client.Get(), EPOLLIN)) return;
  pending_.push_back({std::move(client), MessageReader(MessageKind::Relaunch),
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
  Watch(poller_.Get(), listener_.Get(), 0, EPOLL_CTL_MOD);
  acceptingPausedUntil_ = now + std::chrono::duration_cast<Clock>(kAcceptPause);
}

void Endpoint::ResumeAcceptingIfDue(Clock now) {
  if (!acceptingPausedUntil_ || *acceptingPausedUntil_ > now) return;
  Watch(poller_.Get(), listener_.Get(), EPOLLIN, EPOLL_CTL_MOD);
  acceptingPausedUntil_.reset();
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

}  // namespace kestrin::instance
