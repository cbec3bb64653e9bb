#include "platform/instance/InstanceProtocol.h"

#include <algorithm>
#include <cstdio>

namespace kestrin::instance {

namespace {

constexpr std::array<char, 4> kMagic = {'K', 's', 't', 'I'};
constexpr std::size_t kKindAt = 5;
constexpr std::size_t kTokenLengthAt = 6;
static_assert(kMaxActivationTokenLength <= 255, "the length is one byte of the header");

bool IsTokenCharacter(char c) { return c >= '!' && c <= '~'; }
bool IsTokenByte(std::byte b) { return IsTokenCharacter(static_cast<char>(b)); }

Verdict JudgeHeaderOnly(std::span<const std::byte> received, MessageKind expected) {
  if (received.size() > kMessageSize) return Verdict::Rejected;
  const Message wanted = EncodeMessage(expected);
  if (!std::equal(received.begin(), received.end(), wanted.begin())) return Verdict::Rejected;
  return received.size() == kMessageSize ? Verdict::Accepted : Verdict::Incomplete;
}

bool IsOfKind(std::span<const std::byte> received, MessageKind kind) {
  return received.size() > kKindAt &&
         received[kKindAt] == std::byte(static_cast<std::uint8_t>(kind));
}

// A header-only message that may stand where another was expected: whole, it has a verdict of
// its own.
Verdict JudgedInPlaceOf(std::span<const std::byte> received, MessageKind kind, Verdict whole) {
  const Verdict verdict = JudgeHeaderOnly(received, kind);
  return verdict == Verdict::Accepted ? whole : verdict;
}

// Judged as it arrives, so that a bad length or character is dropped at once, before the peer
// sends the rest.
Verdict JudgeActivatingRelaunch(std::span<const std::byte> received) {
  const Message header = EncodeMessage(MessageKind::ActivatingRelaunch);
  const std::size_t before = std::min(received.size(), kTokenLengthAt);
  if (!std::equal(received.begin(), received.begin() + before, header.begin())) {
    return Verdict::Rejected;
  }
  if (received.size() <= kTokenLengthAt) return Verdict::Incomplete;
  const auto length = std::to_integer<std::size_t>(received[kTokenLengthAt]);
  const std::size_t whole = kMessageSize + length;
  if (length == 0 || received.size() > whole) return Verdict::Rejected;
  const std::size_t paddingAt = kTokenLengthAt + 1;
  if (received.size() > paddingAt && received[paddingAt] != std::byte{0}) return Verdict::Rejected;
  const auto token = received.subspan(std::min(received.size(), kMessageSize));
  if (!std::all_of(token.begin(), token.end(), IsTokenByte)) return Verdict::Rejected;
  return received.size() == whole ? Verdict::Accepted : Verdict::Incomplete;
}

char FoldAscii(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

bool IsKeptInName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// FNV-1a, 64 bits: stable across builds and machines, which std::hash is not.
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ULL;

std::uint64_t HashOn(std::uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * 0x100000001b3ULL;
}

// Without a session the name is what it was before sessions counted. With one, a NUL (which
// neither a signature nor a display name holds) keeps "a" + "b:0" apart from "ab" + ":0".
std::uint64_t HashOf(std::string_view signature, std::string_view session) {
  std::uint64_t hash = kHashStart;
  for (char c : signature) hash = HashOn(hash, static_cast<unsigned char>(FoldAscii(c)));
  if (session.empty()) return hash;
  hash = HashOn(hash, 0);
  for (char c : session) hash = HashOn(hash, static_cast<unsigned char>(c));
  return hash;
}

}  // namespace

Message EncodeMessage(MessageKind kind) {
  Message message{};
  for (std::size_t i = 0; i < kMagic.size(); ++i) message[i] = std::byte(kMagic[i]);
  message[4] = std::byte(kProtocolVersion);
  message[5] = std::byte(static_cast<std::uint8_t>(kind));
  return message;
}

bool IsActivationToken(std::string_view token) {
  return !token.empty() && token.size() <= kMaxActivationTokenLength &&
         std::all_of(token.begin(), token.end(), IsTokenCharacter);
}

std::vector<std::byte> EncodeRelaunch(std::string_view activationToken) {
  if (!IsActivationToken(activationToken)) {
    const Message plain = EncodeMessage(MessageKind::Relaunch);
    return {plain.begin(), plain.end()};
  }
  const Message header = EncodeMessage(MessageKind::ActivatingRelaunch);
  std::vector<std::byte> message(header.begin(), header.end());
  message[kTokenLengthAt] = std::byte(static_cast<std::uint8_t>(activationToken.size()));
  for (char c : activationToken) message.push_back(std::byte(static_cast<std::uint8_t>(c)));
  return message;
}

Verdict JudgeMessage(std::span<const std::byte> received, MessageKind expected) {
  const bool isAnswer = expected == MessageKind::Greeting || expected == MessageKind::Acknowledge;
  if (isAnswer && IsOfKind(received, MessageKind::Refused)) {
    return JudgedInPlaceOf(received, MessageKind::Refused, Verdict::Refused);
  }
  if (expected == MessageKind::Relaunch && IsOfKind(received, MessageKind::Reclaim)) {
    return JudgedInPlaceOf(received, MessageKind::Reclaim, Verdict::Reclaimed);
  }
  const bool carriesToken = IsOfKind(received, MessageKind::ActivatingRelaunch);
  if (expected == MessageKind::ActivatingRelaunch ||
      (expected == MessageKind::Relaunch && carriesToken)) {
    return JudgeActivatingRelaunch(received);
  }
  return JudgeHeaderOnly(received, expected);
}

std::string_view ActivationTokenIn(std::span<const std::byte> message) {
  if (JudgeActivatingRelaunch(message) != Verdict::Accepted) return {};
  const auto token = message.subspan(kMessageSize);
  return {reinterpret_cast<const char*>(token.data()), token.size()};
}

std::span<std::byte> MessageReader::Space() noexcept {
  if (verdict_ != Verdict::Incomplete) return {};
  return std::span<std::byte>(buffer_).subspan(received_);
}

Verdict MessageReader::Commit(std::size_t bytesArrived) noexcept {
  if (verdict_ != Verdict::Incomplete) return verdict_;
  received_ += std::min(bytesArrived, buffer_.size() - received_);
  verdict_ = JudgeMessage(std::span<const std::byte>(buffer_).first(received_), expected_);
  return verdict_;
}

std::string_view MessageReader::ActivationToken() const noexcept {
  if (verdict_ != Verdict::Accepted) return {};
  return ActivationTokenIn(std::span<const std::byte>(buffer_).first(received_));
}

std::string EndpointNameFor(std::string_view signature, std::string_view session) {
  constexpr std::size_t kHashDigits = 16;
  constexpr std::size_t kReadablePart = kMaxEndpointNameLength - kHashDigits - 1;
  std::string name;
  for (char c : signature.substr(0, kReadablePart)) {
    const char folded = FoldAscii(c);
    name += IsKeptInName(folded) ? folded : '_';
  }
  char hash[kHashDigits + 2];
  std::snprintf(hash, sizeof hash, "-%016llx",
                static_cast<unsigned long long>(HashOf(signature, session)));
  return name + hash;
}

}  // namespace kestrin::instance
