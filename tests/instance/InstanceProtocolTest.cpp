// The wire format and the endpoint's name: pure functions, checked over whole domains where small.

#include "platform/instance/InstanceProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace kestrin::instance {
namespace {

std::span<const std::byte> AsBytes(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

std::string TextOf(MessageKind kind) {
  const Message message = EncodeMessage(kind);
  return std::string(reinterpret_cast<const char*>(message.data()), message.size());
}

constexpr MessageKind kKinds[] = {MessageKind::Greeting, MessageKind::Relaunch,
                                  MessageKind::Acknowledge};

TEST(InstanceProtocolTest, EachMessageIsAcceptedOnlyWhereItIsExpected) {
  for (MessageKind sent : kKinds) {
    for (MessageKind expected : kKinds) {
      EXPECT_EQ(JudgeMessage(AsBytes(TextOf(sent)), expected),
                sent == expected ? Verdict::Accepted : Verdict::Rejected);
    }
  }
}

TEST(InstanceProtocolTest, EveryProperPrefixIsIncompleteAndAnyChangedByteRejects) {
  const std::string request = TextOf(MessageKind::Relaunch);
  for (std::size_t length = 0; length < kMessageSize; ++length) {
    EXPECT_EQ(JudgeMessage(AsBytes(request.substr(0, length)), MessageKind::Relaunch),
              Verdict::Incomplete);
  }
  for (std::size_t index = 0; index < kMessageSize; ++index) {
    for (int value = 0; value < 256; ++value) {
      std::string changed = request;
      changed[index] = static_cast<char>(value);
      if (changed == request) continue;
      EXPECT_EQ(JudgeMessage(AsBytes(changed.substr(0, index + 1)), MessageKind::Relaunch),
                Verdict::Rejected)
          << "byte " << index << " = " << value;
    }
  }
  EXPECT_EQ(JudgeMessage(AsBytes(request + '\0'), MessageKind::Relaunch), Verdict::Rejected);
}

// The reader sees the same bytes whatever pieces the socket hands them over in.
TEST(InstanceProtocolTest, TheReaderAcceptsTheRequestInAnyPiecesAndNothingBeyondIt) {
  const std::string request = TextOf(MessageKind::Relaunch);
  for (std::size_t cut = 0; cut <= kMessageSize; ++cut) {
    MessageReader reader(MessageKind::Relaunch);
    for (const std::string& piece : {request.substr(0, cut), request.substr(cut)}) {
      const auto space = reader.Space();
      ASSERT_GE(space.size(), piece.size());
      if (!piece.empty()) std::memcpy(space.data(), piece.data(), piece.size());
      reader.Commit(piece.size());
    }
    EXPECT_EQ(reader.Current(), Verdict::Accepted) << "cut at " << cut;
    EXPECT_TRUE(reader.Space().empty());
  }

  MessageReader greedy(MessageKind::Relaunch);
  const std::string oversized = request + "x";
  const auto space = greedy.Space();
  ASSERT_EQ(space.size(), oversized.size()) << "room for one byte too many, to see it";
  std::memcpy(space.data(), oversized.data(), oversized.size());
  EXPECT_EQ(greedy.Commit(oversized.size()), Verdict::Rejected);
  EXPECT_EQ(greedy.Commit(0), Verdict::Rejected) << "a verdict, once given, stays";
}

TEST(InstanceProtocolTest, EndpointNamesAreSafeFileNamesThatTellSignaturesApart) {
  const std::string kSignatures[] = {
      "application/x.vnd.quonfel.kestrin",
      "application/x.vnd.quonfel.kestrin2",
      "application/x-vnd.quonfel.kestrin",
      "../../../etc/passwd",
      std::string("nul\0inside", 10),
      std::string("nul\0insidf", 10),
      std::string(4000, 'a'),
      std::string(4000, 'a') + "b",
      "",
      ".",
      "..",
  };
  std::set<std::string> names;
  for (const std::string& signature : kSignatures) {
    const std::string name = EndpointNameFor(signature);
    EXPECT_LE(name.size(), kMaxEndpointNameLength) << signature.substr(0, 40);
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ(name.find('\0'), std::string::npos) << name;
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(kSignatures));
  EXPECT_EQ(EndpointNameFor("application/x.vnd.quonfel.kestrin"),
            EndpointNameFor("Application/X.VND.Quonfel.Kestrin"))
      << "MIME types are case-insensitive";
}

// Each session (display) of the user has an endpoint of its own; no session is the name an
// endpoint had before sessions counted.
TEST(InstanceProtocolTest, EndpointNamesTellSessionsApart) {
  const std::string signature = "application/x.vnd.quonfel.kestrin";
  const std::string kSessions[] = {":0", ":1", "host:0", "tcp/host:0", "", "a:0"};
  std::set<std::string> names;
  for (const std::string& session : kSessions) {
    const std::string name = EndpointNameFor(signature, session);
    EXPECT_LE(name.size(), kMaxEndpointNameLength) << session;
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(kSessions));
  EXPECT_EQ(EndpointNameFor(signature, ""), EndpointNameFor(signature));
  EXPECT_NE(EndpointNameFor("a", "b:0"), EndpointNameFor("ab", ":0"));
  EXPECT_LE(EndpointNameFor(signature, std::string(4000, 'h') + ":0").size(),
            kMaxEndpointNameLength);
}

}  // namespace
}  // namespace kestrin::instance
