#pragma once
// The wire format between a starting instance and the running one, and the name under which an
// application signature is found. Pure functions and values only: no descriptors, no clocks.
//
// A conversation is three messages:
//   running -> starting  Greeting     "I am alive and serving" (sent as soon as it accepts)
//   starting -> running  Relaunch     "the user started the application again"
//   running -> starting  Acknowledge  "done"
// In place of either answer the running instance may send Refused, "I cannot serve a relaunch
// now" (it has too few file descriptors left to take the connection or open a window): the
// starter then says so and ends, rather than start a second instance beside it.
// Each is a header of kMessageSize bytes: magic, version, kind, two zero bytes. The relaunch
// request has a second form, ActivatingRelaunch, for a starter its launcher gave a token (what
// lets the running instance bring its window to the front: Wayland's activation token, or X11's
// startup-notification id): bytes 6 and 7 of the header are the token's length, low byte first,
// 1 to kMaxRelaunchTokenLength, and the token follows, UTF-8 without control characters (see
// IsRelaunchToken). A message is valid only if it is byte for byte one of the forms expected;
// the receiving side never holds more than kMaxMessageSize + 1 bytes of a peer, so anything
// longer is seen, and dropped, as such.
//
// Instances built before the second form drop it unanswered, as any message they do not know:
// a starter sends it only when it has a token, and falls back to the plain form when the
// connection closes before the acknowledgement. Those built before tokens of more than 255 bytes
// or beyond printable ASCII took byte 7 as padding, always zero, and printable ASCII only: such a
// token is sent in the same form, which they drop the same way, within its header or at the
// first byte they do not take.
//
// One more conversation mends a race. A cleaner that removes the rendezvous while an instance
// runs lets a start that comes before the instance has made it again take the claim; the instance
// that was running first then speaks to it as a starter would, but in place of a relaunch sends
// Reclaim, "give the rendezvous back". The newer one gives its claim up and answers with what its
// own start would have asked of a running instance, a relaunch in either form; then it ends. An
// instance built before Reclaim drops it as any message it does not know, and the older one
// leaves the rendezvous to it as before.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::instance {

inline constexpr std::size_t kMessageSize = 8;
inline constexpr std::uint8_t kProtocolVersion = 1;
// Tokens compositors hand out are a few dozen characters, and a longer one would not fit a
// compositor's message (sway refuses 4 KB and ends the connection).
inline constexpr std::size_t kMaxActivationTokenLength = 255;
// Startup-notification ids are free text: the protocol's receivers take messages of about 4 KB.
inline constexpr std::size_t kMaxRelaunchTokenLength = 4096;
inline constexpr std::size_t kMaxMessageSize = kMessageSize + kMaxRelaunchTokenLength;

enum class MessageKind : std::uint8_t {
  Greeting = 'G',
  Relaunch = 'R',
  Acknowledge = 'A',
  ActivatingRelaunch = 'T',  // a relaunch carrying an activation token
  Refused = 'N',             // in place of a Greeting or an Acknowledge
  Reclaim = 'C',             // in place of a relaunch: the rendezvous is asked back
};

using Message = std::array<std::byte, kMessageSize>;

// The header-only messages: Greeting, Relaunch, Acknowledge, Refused, Reclaim.
Message EncodeMessage(MessageKind kind);

// Whether the token is one a Wayland compositor can take: 1 to kMaxActivationTokenLength
// characters from '!' to '~'.
bool IsActivationToken(std::string_view token);

// Whether the token can travel in an ActivatingRelaunch: 1 to kMaxRelaunchTokenLength bytes of
// well-formed UTF-8 without control characters (C0, DEL, C1); spaces are allowed.
bool IsRelaunchToken(std::string_view token);

// The relaunch request: the form carrying the token, or the plain one when there is no valid
// token to carry.
std::vector<std::byte> EncodeRelaunch(std::string_view activationToken);

enum class Verdict {
  Incomplete,  // what arrived so far is a proper prefix of the expected message
  Accepted,    // exactly the expected message
  Rejected,    // anything else: other bytes, another version, another kind, too many bytes
  Refused,     // where an answer (Greeting, Acknowledge) was expected: exactly a Refused
  Reclaimed,   // where a Relaunch was expected: exactly a Reclaim
};

// Judges everything received from one peer so far against the one message expected from it.
// Where a Relaunch is expected, either of its forms is, and a Reclaim; where an answer is, a
// Refused is too.
Verdict JudgeMessage(std::span<const std::byte> received, MessageKind expected);

// The token of a whole, valid ActivatingRelaunch; empty for anything else.
std::string_view ActivationTokenIn(std::span<const std::byte> message);

// Collects one peer's bytes in a fixed buffer. The owner reads into Space() and reports how many
// bytes arrived with Commit(); the verdict never goes back to Incomplete once it has left it.
class MessageReader {
 public:
  explicit MessageReader(MessageKind expected) noexcept : expected_(expected) {}

  std::span<std::byte> Space() noexcept;
  Verdict Commit(std::size_t bytesArrived) noexcept;
  Verdict Current() const noexcept { return verdict_; }
  // The token the accepted request carried; empty for the plain form or before a verdict.
  std::string_view ActivationToken() const noexcept;

 private:
  MessageKind expected_;
  std::array<std::byte, kMaxMessageSize + 1> buffer_{};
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
