#pragma once
// One running instance per user and application signature.
//
// At start-up an application calls Claim(signature), which ends in one of four ways:
//   Primary      no instance of this signature runs for this user. `endpoint` listens; the owner
//                polls endpoint->Descriptor() for POLLIN and calls endpoint->HandleReadable()
//                when it is readable; every relaunch it returns is the user starting the
//                application again (see Endpoint.h).
//   Secondary    a running instance was told so and confirmed it: the caller ends with status 0
//                and opens nothing.
//   Refused      a running instance is there but cannot serve the relaunch now (it has too few
//                file descriptors left): the caller says `note` (one line) and ends with status
//                1, opening nothing, since a second instance is what single-instance prevents.
//   Unavailable  the application runs without single-instance behaviour this time: an unusable
//                directory, or a running instance that did not answer. `note`, when not empty,
//                is one line worth telling the user, naming the path it is about and ending in
//                ": running without single-instance behaviour".
//
// The rendezvous is $XDG_RUNTIME_DIR/kestrin/ (a directory of ours, 0700, checked, replaced when
// anything else sits there), or /tmp/kestrin-UID without a runtime directory (see
// InstanceDirectory.h), holding for each signature and session a lock file, whose flock() the
// running instance holds for its life, and a socket (0600) it listens on; both named by
// EndpointNameFor(signature, session). Holding the lock, a starting instance knows that any socket
// there was left by a crash and replaces it; failing to take it, it connects, checks that the peer
// is our user, waits for its greeting, sends the relaunch request and waits for the
// acknowledgement; a connection the running instance closes before the acknowledgement is tried
// again a few times within the same timeout. An activation token given in the options travels
// with the request (see InstanceProtocol.h); a running instance that closes the connection on
// that form is told again in the plain one, as one built before tokens understands only that.
//
// A running instance that does not answer within answerTimeout (stopped, hung, or still starting
// up) does not hold up a new one: the new one runs normally, without single-instance behaviour,
// and says so in `note`. It has asked for nothing: it speaks only once greeted, so an instance
// that wakes up later finds a closed connection and opens nothing.
//
// Claim keeps no state and starts no thread; apart from reading the environment it touches
// nothing process-wide (not the umask, not the working directory), so other threads may run.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/instance/Endpoint.h"

namespace kestrin::instance {

enum class Outcome { Primary, Secondary, Refused, Unavailable };

struct Options {
  std::chrono::milliseconds answerTimeout{1000};
  std::chrono::milliseconds silentClientDeadline{2000};
  // Which of the user's sessions (a display's normalised name): each has an instance of its own.
  std::string session = {};
  // What the launcher gave this start to bring a window to the front with (Wayland's activation
  // token or X11's startup id), handed on to the running instance; empty for none. One that
  // cannot travel (see IsRelaunchToken) is left out.
  std::string activationToken = {};
};

struct ClaimResult {
  Outcome outcome = Outcome::Unavailable;
  std::unique_ptr<Endpoint> endpoint;  // Primary only
  std::string note;
};

ClaimResult Claim(std::string_view signature, const Options& options = {});

}  // namespace kestrin::instance
