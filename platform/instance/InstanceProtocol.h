#pragma once
// The wire format between a starting instance and the running one, and the name under which an
// application signature is found. Pure functions and values only: no descriptors, no clocks.
//
// A conversation is three fixed messages of kMessageSize bytes each:
//   running -> starting  Greeting     "I am alive and serving" (sent as soon as it accepts)
//   starting -> running  Relaunch     "the user started the application again"
//   running -> starting  Acknowledge  "done"
// A message is valid only if it is byte for byte the one expected; the receiving side never holds
// more than kMessageSize + 1 bytes of a peer, so anything longer is seen, and dropped, as such.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrin::instance {

inline constexpr std::size_t kMessageSize = 8;
inline constexpr std::uint8_t kProtocolVersion = 1;

enum class MessageKind : std::uint8_t {
  Greeting = 'G',
  Relaunch = 'R',
  Acknowledge = 'A',
};

using Message = std::array<std::byte, kMessageSize>;

Message EncodeMessage(MessageKind kind);

enum class Verdict {
  Incomplete,  // what arrived so far is a proper prefix of the expected message
  Accepted,    // exactly the expected message
  Rejected,    // anything else: other bytes, another version, another kind, too many bytes
};

// Judges everything received from one peer so far against the one message expected from it.
Verdict JudgeMessage(std::span<const std::byte> received, MessageKind expected);

// Collects one peer's bytes in a fixed buffer. The owner reads into Space() and reports how many
// bytes arrived with Commit(); the verdict never goes back to Incomplete once it has left it.
class MessageReader {
 public:
  explicit MessageReader(MessageKind expected) noexcept : expected_(expected) {}

  std::span<std::byte> Space() noexcept;
  Verdict Commit(std::size_t bytesArrived) noexcept;
  Verdict Current() const noexcept { return verdict_; }

 private:
  MessageKind expected_;
  std::array<std::byte, kMessageSize + 1> buffer_{};
  std::size_t received_ = 0;
  Verdict verdict_ = Verdict::Incomplete;
};

// A file name of at most kMaxEndpointNameLength characters, without '/', that stands for the
// signature in one session of the user (a display's normalised name; empty for none): a
// readable, folded form of the signature's start followed by a hash of all of both. Signatures
// are MIME types, so ASCII case does not matter in them; session names are taken as given.
inline constexpr std::size_t kMaxEndpointNameLength = 64;
std::string EndpointNameFor(std::string_view signature, std::string_view session = {});

}  // namespace kestrin::instance
