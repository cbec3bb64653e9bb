#pragma once
// The older instance's side of the conversation that mends a rendezvous race (see
// InstanceProtocol.h): it speaks to the newer instance that holds the claim now as a starter
// would, asks for the rendezvous back, and takes the newer one's start request as the answer.
// Driven without blocking from the endpoint's loop: the owner polls Descriptor() for POLLIN and
// calls Continue() whenever it is readable.

#include <string>
#include <string_view>

#include "platform/instance/InstanceProtocol.h"
#include "platform/posix/UniqueFd.h"

namespace kestrin::instance {

class ReclaimRequest {
 public:
  enum class Reach { Connected, NotListening, Failed };
  // Connects to the socket at the path. NotListening while nothing takes connections there yet
  // (the newer instance holds the lock but has not bound its socket, or its backlog is full);
  // Failed for anything else, a peer of another user included.
  Reach Connect(const std::string& socketPath);

  int Descriptor() const noexcept { return socket_.Get(); }

  enum class Step { Waiting, Returned, Declined };
  // Returned once the newer instance has given its claim up and sent the relaunch its own start
  // would have sent (the token it carried in ActivationToken()); Declined for anything else, as a
  // build that does not know the request closes the connection.
  Step Continue();
  std::string_view ActivationToken() const noexcept { return answer_.ActivationToken(); }

 private:
  UniqueFd socket_;
  MessageReader greeting_{MessageKind::Greeting};
  MessageReader answer_{MessageKind::Relaunch};
  bool asked_ = false;
};

}  // namespace kestrin::instance
