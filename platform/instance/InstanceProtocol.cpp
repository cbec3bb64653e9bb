#include "platform/instance/InstanceProtocol.h"

#include <algorithm>
#include <cstdio>

namespace kestrin::instance {

namespace {

constexpr std::array<char, 4> kMagic = {'K', 's', 't', 'I'};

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

Verdict JudgeMessage(std::span<const std::byte> received, MessageKind expected) {
  if (received.size() > kMessageSize) return Verdict::Rejected;
  const Message wanted = EncodeMessage(expected);
  if (!std::equal(received.begin(), received.end(), wanted.begin())) return Verdict::Rejected;
  return received.size() == kMessageSize ? Verdict::Accepted : Verdict::Incomplete;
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
