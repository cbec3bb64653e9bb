#include "platform/instance/Reclaim.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/instance/SocketIo.h"
#include "platform/instance/UnixAddress.h"
#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::instance {

ReclaimRequest::Reach ReclaimRequest::Connect(const std::string& socketPath) {
  const auto address = UnixAddress::ForPath(socketPath);
  if (!address) return Reach::Failed;
  socket_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_) return Reach::Failed;
  // A Unix socket connects at once or not at all; a full backlog says EAGAIN.
  if (RetryOnInterrupt([&] { return ::connect(socket_.Get(), address->Get(), address->length); }) !=
      0) {
    const bool notYet = errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN;
    socket_.Reset();
    return notYet ? Reach::NotListening : Reach::Failed;
  }
  if (!PeerIsOurUser(socket_.Get())) {
    socket_.Reset();
    return Reach::Failed;
  }
  return Reach::Connected;
}

ReclaimRequest::Step ReclaimRequest::Continue() {
  if (!asked_) {
    switch (ReadWhatArrived(socket_.Get(), greeting_)) {
      case Verdict::Incomplete: return Step::Waiting;
      case Verdict::Accepted: break;
      default: return Step::Declined;
    }
    if (!SendMessage(socket_.Get(), MessageKind::Reclaim)) return Step::Declined;
    asked_ = true;
  }
  switch (ReadWhatArrived(socket_.Get(), answer_)) {
    case Verdict::Incomplete: return Step::Waiting;
    case Verdict::Accepted: return Step::Returned;
    default: return Step::Declined;
  }
}

}  // namespace kestrin::instance
