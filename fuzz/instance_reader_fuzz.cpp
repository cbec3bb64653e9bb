// The running instance reads whatever a connecting process sends through MessageReader, in
// whatever pieces the socket hands over. Input: one byte choosing the expected message, then
// pieces, each a length byte followed by up to that many bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/instance/InstanceProtocol.h"

using namespace kestrin::instance;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// An accepted message is exactly what the sending side encodes: the header alone, or for a
// relaunch the form carrying a token the reader hands back as it came.
void RequireWhole(const std::vector<std::byte>& kept, MessageKind expected,
                  std::string_view token) {
  if (!token.empty()) {
    Require(expected == MessageKind::Relaunch && IsRelaunchToken(token));
    Require(EncodeRelaunch(token) == kept);
    return;
  }
  const Message wanted = EncodeMessage(expected);
  Require(kept.size() == kMessageSize &&
          std::memcmp(kept.data(), wanted.data(), kMessageSize) == 0);
}

void CheckReader(MessageKind expected, const std::uint8_t* data, std::size_t size) {
  MessageReader reader(expected);
  std::vector<std::byte> kept;  // what the reader was given room for
  std::size_t at = 0;
  while (at < size) {
    const std::size_t announced = data[at++] % 16;
    const std::size_t pieceLength = std::min(announced, size - at);
    const Verdict before = reader.Current();
    const auto space = reader.Space();
    Require(before == Verdict::Incomplete ? kept.size() + space.size() == kMaxMessageSize + 1
                                          : space.empty());
    const std::size_t copied = std::min(pieceLength, space.size());
    if (copied > 0) std::memcpy(space.data(), data + at, copied);
    kept.insert(kept.end(), reinterpret_cast<const std::byte*>(data + at),
                reinterpret_cast<const std::byte*>(data + at) + copied);
    at += pieceLength;

    const Verdict verdict = reader.Commit(copied);
    Require(verdict == reader.Current());
    if (before != Verdict::Incomplete) {
      Require(verdict == before);
      continue;
    }
    Require(verdict == JudgeMessage(kept, expected));
    if (verdict == Verdict::Accepted) RequireWhole(kept, expected, reader.ActivationToken());
    // A refusal stands in for an answer only, and only whole.
    if (verdict == Verdict::Refused) {
      Require(expected != MessageKind::Relaunch);
      RequireWhole(kept, MessageKind::Refused, {});
    }
    if (verdict == Verdict::Incomplete) Require(kept.size() < kMaxMessageSize);
  }
}

void CheckName(const std::uint8_t* data, std::size_t size) {
  const std::string name =
      EndpointNameFor(std::string_view(reinterpret_cast<const char*>(data), size));
  Require(!name.empty() && name.size() <= kMaxEndpointNameLength);
  Require(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr MessageKind kKinds[] = {MessageKind::Greeting, MessageKind::Relaunch,
                                    MessageKind::Acknowledge};
  CheckReader(kKinds[data[0] % 3], data + 1, size - 1);
  CheckName(data, size);
  return 0;
}
