#pragma once
// Small socket operations both ends of the rendezvous share.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <span>

#include "platform/instance/InstanceProtocol.h"

namespace kestrin::instance {

// CLOCK_MONOTONIC: the clock timerfd runs on, and one that wall-clock changes do not move.
std::chrono::nanoseconds MonotonicNow();

struct PeerCredentials {
  pid_t pid;
  uid_t uid;
};
std::optional<PeerCredentials> CredentialsOfPeer(int socket);

// True when the peer runs as our effective user, the owner of everything we create.
bool PeerIsOurUser(int socket);

// Sends one message without blocking and without SIGPIPE; a message is far smaller than any
// socket buffer, so it goes whole or not at all.
bool SendMessage(int socket, MessageKind kind);
bool SendMessage(int socket, std::span<const std::byte> message);

// Reads what the peer has sent into the reader, without waiting: Incomplete while more is to
// come. A connection closed or failed before a whole message counts as Rejected.
Verdict ReadWhatArrived(int socket, MessageReader& reader);

}  // namespace kestrin::instance
