#include "platform/instance/InstanceProtocol.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace kestrin::instance {

namespace {

constexpr std::array<char, 4> kMagic = {'K', 's', 't', 'I'};
constexpr std::size_t kKindAt = 5;
constexpr std::size_t kTokenLengthAt = 6;  // two bytes, low byte first
static_assert(kMaxRelaunchTokenLength <= 0xFFFF, "the length is two bytes of the header");

bool IsTokenCharacter(char c) { return c >= '!' && c <= '~'; }

enum class TextScan { Whole, CutShort, Bad };

// C0, DEL and C1: what a message of text has no use for, and a terminal or a log would act on.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

struct Utf8Form {
  std::size_t length;
  char32_t bits;
  char32_t least;  // below it the form is an overlong one
};

std::optional<Utf8Form> FormOf(unsigned char lead) {
  if (lead < 0x80) return Utf8Form{1, lead, 0};
  if ((lead & 0xE0) == 0xC0) return Utf8Form{2, char32_t(lead & 0x1F), 0x80};
  if ((lead & 0xF0) == 0xE0) return Utf8Form{3, char32_t(lead & 0x0F), 0x800};
  if ((lead & 0xF8) == 0xF0) return Utf8Form{4, char32_t(lead & 0x07), 0x10000};
  return std::nullopt;
}

bool IsTextCharacter(char32_t c, char32_t least) {
  return c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && !IsControl(c);
}

// Well-formed UTF-8 without control characters; CutShort where it ends inside a character, as
// a token read in pieces may.
TextScan ScanText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<Utf8Form> form = FormOf(static_cast<unsigned char>(text[at]));
    if (!form) return TextScan::Bad;
    char32_t c = form->bits;
    for (std::size_t k = 1; k < form->length; ++k) {
      if (at + k == text.size()) return TextScan::CutShort;
      const auto next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xC0) != 0x80) return TextScan::Bad;
      c = (c << 6) | (next & 0x3F);
    }
    if (!IsTextCharacter(c, form->least)) return TextScan::Bad;
    at += form->length;
  }
  return TextScan::Whole;
}

std::string_view TextOf(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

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
  if (received.size() < kMessageSize) return Verdict::Incomplete;
  const std::size_t length = std::to_integer<std::size_t>(received[kTokenLengthAt]) |
                             std::to_integer<std::size_t>(received[kTokenLengthAt + 1]) << 8;
  const std::size_t whole = kMessageSize + length;
  if (length == 0 || length > kMaxRelaunchTokenLength || received.size() > whole) {
    return Verdict::Rejected;
  }
  const TextScan scan = ScanText(TextOf(received.subspan(kMessageSize)));
  if (scan == TextScan::Bad) return Verdict::Rejected;
  if (received.size() < whole) return Verdict::Incomplete;
  return scan == TextScan::Whole ? Verdict::Accepted : Verdict::Rejected;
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

bool IsRelaunchToken(std::string_view token) {
  return !token.empty() && token.size() <= kMaxRelaunchTokenLength &&
         ScanText(token) == TextScan::Whole;
}

std::vector<std::byte> EncodeRelaunch(std::string_view activationToken) {
  if (!IsRelaunchToken(activationToken)) {
    const Message plain = EncodeMessage(MessageKind::Relaunch);
    return {plain.begin(), plain.end()};
  }
  const Message header = EncodeMessage(MessageKind::ActivatingRelaunch);
  std::vector<std::byte> message(header.begin(), header.end());
  const std::size_t length = activationToken.size();
  message[kTokenLengthAt] = std::byte(static_cast<std::uint8_t>(length & 0xFF));
  message[kTokenLengthAt + 1] = std::byte(static_cast<std::uint8_t>(length >> 8));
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
  return TextOf(message.subspan(kMessageSize));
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
