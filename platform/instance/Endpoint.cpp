#include "platform/instance/Endpoint.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/instance/PollerWatch.h"
#include "platform/instance/SocketIo.h"
#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::instance {

namespace {

// A flood of connections is taken in slices, so the owner's loop runs between them.
constexpr int kAcceptBatch = 64;
// Out of descriptors: stop accepting for a moment instead of spinning on a listener that stays
// readable.
constexpr std::chrono::milliseconds kAcceptPause{100};

}  // namespace

std::unique_ptr<Endpoint> Endpoint::Listen(Claimed claimed,
                                           std::chrono::milliseconds silentClientDeadline,
                                           std::string& whyNot) {
  std::unique_ptr<Endpoint> endpoint(new Endpoint(std::move(claimed), silentClientDeadline));
  if (!endpoint->StartListening(whyNot)) return nullptr;
  return endpoint;
}

Endpoint::Endpoint(Claimed claimed, std::chrono::milliseconds silentClientDeadline)
    : keeper_(std::move(claimed), *this), silentClientDeadline_(silentClientDeadline) {}

// The socket's file goes first, before its listener closes and the claim is given up.
Endpoint::~Endpoint() { keeper_.RemoveSocket(); }

bool Endpoint::StartListening(std::string& whyNot) {
  listener_ = keeper_.Bind(whyNot);  // from here on the socket's file is removed at the end
  if (!listener_) return false;
  timer_.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  poller_.Reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!timer_ || !poller_ || !Watch(poller_.Get(), timer_.Get(), EPOLLIN) ||
      !Watch(poller_.Get(), listener_.Get(), EPOLLIN)) {
    whyNot = "cannot set up waiting for connections on " + keeper_.ShownSocketPath() + ": " +
             std::strerror(errno);
    return false;
  }
  listenerWatched_ = true;
  spare_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  keeper_.StartWatching(poller_.Get());
  return true;
}

int Endpoint::HandleReadable() {
  DrainTimer();
  const Clock now = MonotonicNow();
  int relaunches = 0;
  if (const auto newerStart = keeper_.Keep(now)) {
    ++relaunches;
    if (!newerStart->activationToken.empty()) activationToken_ = newerStart->activationToken;
  }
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
    const Served served = keeper_.GaveItBack() ? Served::Dropped : Serve(client);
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
    keeper_.GiveBack(client.socket.Get());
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
  std::optional<Clock> next = keeper_.NextDeadline();
  if (acceptingPausedUntil_ && (!next || *acceptingPausedUntil_ < *next)) {
    next = acceptingPausedUntil_;
  }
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

void Endpoint::Rebound(UniqueFd listener, Clock now) {
  // Starters already queued on the old socket are still answered.
  AcceptNewClients(now);
  Unwatch(poller_.Get(), listener_.Get());
  listener_ = std::move(listener);
  listenerWatched_ = Watch(poller_.Get(), listener_.Get(), EPOLLIN);
}

void Endpoint::Left() {
  Unwatch(poller_.Get(), listener_.Get());
  listenerWatched_ = false;
  listener_.Reset();
}

}  // namespace kestrin::instance
