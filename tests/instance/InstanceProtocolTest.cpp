// The wire format and the endpoint's name: pure functions, checked over whole domains where small.

#include "platform/instance/InstanceProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "tests/instance/InstanceTestSupport.h"

namespace kestrin::instance {
namespace {

using testing::TokenRequest;

// The span looks into the string's own storage and copies nothing, so the string has to outlive
// it. A temporary passed here lives until the end of the full expression, which is long enough for
// the JudgeMessage calls below. The length comes from size(), so zero bytes inside the text count
// like any others.
std::span<const std::byte> AsBytes(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// The message is copied by pointer and size rather than up to a NUL, so its zero bytes survive. As
// a string it can be cut with substr or lengthened with + to spoil it.
std::string TextOf(MessageKind kind) {
  const Message message = EncodeMessage(kind);
  return std::string(reinterpret_cast<const char*>(message.data()), message.size());
}

// Refused and ActivatingRelaunch are left out on purpose: each is accepted under rules of its own,
// which would break the plain "sent equals expected" table, and each has its own tests.
constexpr MessageKind kKinds[] = {MessageKind::Greeting, MessageKind::Relaunch,
                                  MessageKind::Acknowledge};

// Of the nine pairs only the three with the same kind on both sides may be accepted. The other six
// are complete, well-formed messages that arrive in the wrong place.
TEST(InstanceProtocolTest, EachMessageIsAcceptedOnlyWhereItIsExpected) {
  for (MessageKind sent : kKinds) {
    for (MessageKind expected : kKinds) {
      EXPECT_EQ(JudgeMessage(AsBytes(TextOf(sent)), expected),
                sent == expected ? Verdict::Accepted : Verdict::Rejected);
    }
  }
}

// A refusal stands in for either answer, and only whole; a starter never sends one.
TEST(InstanceProtocolTest, ARefusalIsTakenWhereAnAnswerIsExpected) {
  const std::string refusal = TextOf(MessageKind::Refused);
  for (MessageKind expected : kKinds) {
    const bool answer = expected != MessageKind::Relaunch;
    EXPECT_EQ(JudgeMessage(AsBytes(refusal), expected),
              answer ? Verdict::Refused : Verdict::Rejected);
    if (!answer) continue;
    // Six bytes reach just past the kind byte at index 5, so the refusal can already be told from
    // the expected answer, yet the verdict must wait for the rest.
    EXPECT_EQ(JudgeMessage(AsBytes(refusal.substr(0, 6)), expected), Verdict::Incomplete);
    // Even a zero byte after a whole refusal is one too many.
    EXPECT_EQ(JudgeMessage(AsBytes(refusal + '\0'), expected), Verdict::Rejected);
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
      // The other form of the request begins there, and so does the request for the rendezvous
      // back; they have a test of their own.
      if (index == 5 && (value == static_cast<int>(MessageKind::ActivatingRelaunch) ||
                         value == static_cast<int>(MessageKind::Reclaim))) {
        continue;
      }
      EXPECT_EQ(JudgeMessage(AsBytes(changed.substr(0, index + 1)), MessageKind::Relaunch),
                Verdict::Rejected)
          << "byte " << index << " = " << value;
    }
  }
  EXPECT_EQ(JudgeMessage(AsBytes(request + '\0'), MessageKind::Relaunch), Verdict::Rejected);
}

// The request as the socket might hand it over: its first `cut` bytes, then the rest.
void FeedInTwoPieces(MessageReader& reader, const std::string& request, std::size_t cut) {
  // A cut of 0 makes the first piece empty and a cut at the full size makes the second one empty,
  // so a read that brings nothing is covered too.
  for (const std::string& piece : {request.substr(0, cut), request.substr(cut)}) {
    const auto space = reader.Space();
    // A fatal assertion leaves only this helper, not the test that called it, which is why the
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_GE(space.size(), piece.size());
    // Once the request is complete the reader offers no space, and an empty span may hold a null
    // pointer, which memcpy must not be given even for zero bytes. Commit still runs with 0 and
    // must leave the verdict alone.
    if (!piece.empty()) std::memcpy(space.data(), piece.data(), piece.size());
    reader.Commit(piece.size());
  }
}

// The reader sees the same bytes whatever pieces the socket hands them over in.
TEST(InstanceProtocolTest, TheReaderAcceptsTheRequestInAnyPiecesAndNothingBeyondIt) {
  const std::string request = TextOf(MessageKind::Relaunch);
  for (std::size_t cut = 0; cut <= kMessageSize; ++cut) {
    MessageReader reader(MessageKind::Relaunch);
    ASSERT_NO_FATAL_FAILURE(FeedInTwoPieces(reader, request, cut));
    EXPECT_EQ(reader.Current(), Verdict::Accepted) << "cut at " << cut;
    EXPECT_TRUE(reader.Space().empty());
  }

  MessageReader greedy(MessageKind::Relaunch);
  const std::string oversized = TokenRequest(std::string(kMaxRelaunchTokenLength, 'a')) + "x";
  const auto space = greedy.Space();
  ASSERT_EQ(space.size(), oversized.size()) << "room for one byte too many, to see it";
  std::memcpy(space.data(), oversized.data(), oversized.size());
  EXPECT_EQ(greedy.Commit(oversized.size()), Verdict::Rejected);
  EXPECT_EQ(greedy.Commit(0), Verdict::Rejected) << "a verdict, once given, stays";
  EXPECT_TRUE(greedy.ActivationToken().empty());
}

// The counterpart for messages whose length depends on the token they carry.
std::string TextOf(const std::vector<std::byte>& message) {
  return std::string(reinterpret_cast<const char*>(message.data()), message.size());
}

// The range runs from 0x21 to 0x7E, 94 characters. Its neighbours on either side, space and DEL,
// appear among the rejected cases below.
std::string AllTokenCharacters() {
  std::string all;
  for (char c = '!'; c <= '~'; ++c) all += c;
  return all;
}

// What the running instance makes of a relaunch request in either form, of the token form
// spoilt in each way a starter could spoil it, and of an older instance asking for the rendezvous
// back, which comes only whole and plain. A token is UTF-8 text without control characters: a
// startup-notification id may hold spaces and any character.
TEST(InstanceProtocolTest, ARequestIsARelaunchWithATokenOfTextOrWithoutOrAPlainReclaim) {
  const std::string atLimit(kMaxRelaunchTokenLength, 'a');
  const std::string pastTheOldLimit(kMaxActivationTokenLength + 1, 'a');
  const std::string text = AllTokenCharacters() + " caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
  struct Case {
    const char* what;
    std::string bytes;
    Verdict verdict;
    std::string token = {};
  };
  const Case kCases[] = {
      {"the plain form", TextOf(MessageKind::Relaunch), Verdict::Accepted},
      {"a launcher's token", TokenRequest("kde-4711_TIME2893"), Verdict::Accepted,
       "kde-4711_TIME2893"},
      {"one character", TokenRequest("x"), Verdict::Accepted, "x"},
      {"printable ASCII, spaces and UTF-8", TokenRequest(text), Verdict::Accepted, text},
      {"past the one-byte length", TokenRequest(pastTheOldLimit), Verdict::Accepted,
       pastTheOldLimit},
      {"at the limit", TokenRequest(atLimit), Verdict::Accepted, atLimit},
      {"over the limit", TokenRequest(atLimit + "a", kMaxRelaunchTokenLength), Verdict::Rejected},
      {"announced over the limit", TokenRequest(atLimit + "a"), Verdict::Rejected},
      {"the header alone", TokenRequest("", 3), Verdict::Incomplete},
      {"the length's high byte counts", TokenRequest("abc", 0x103), Verdict::Incomplete},
      {"cut short", TokenRequest("abcdef").substr(0, kMessageSize + 3), Verdict::Incomplete},
      {"cut inside a character", TokenRequest("caf\xc3\xa9").substr(0, kMessageSize + 4),
       Verdict::Incomplete},
      {"one byte more than announced", TokenRequest("abc") + "d", Verdict::Rejected},
      {"announced empty", TokenRequest("", 0), Verdict::Rejected},
      {"a tab", TokenRequest("a\tb"), Verdict::Rejected},
      {"a newline", TokenRequest("a\nb"), Verdict::Rejected},
      {"a NUL", TokenRequest(std::string("a\0b", 3)), Verdict::Rejected},
      {"DEL", TokenRequest("a\x7f"), Verdict::Rejected},
      {"a C1 control (NEL)", TokenRequest("a\xc2\x85"), Verdict::Rejected},
      {"Latin-1, no UTF-8", TokenRequest("caf\xe9"), Verdict::Rejected},
      {"a character's lead byte alone", TokenRequest("caf\xc3"), Verdict::Rejected},
      {"a continuation byte alone", TokenRequest("\x80"), Verdict::Rejected},
      {"an overlong form", TokenRequest("\xc0\xaf"), Verdict::Rejected},
      {"a surrogate", TokenRequest("\xed\xa0\x80"), Verdict::Rejected},
      {"past U+10FFFF", TokenRequest("\xf4\x90\x80\x80"), Verdict::Rejected},
      {"a reclaim", TextOf(MessageKind::Reclaim), Verdict::Reclaimed},
      {"a reclaim cut short", TextOf(MessageKind::Reclaim).substr(0, 6), Verdict::Incomplete},
      {"a reclaim and a byte more", TextOf(MessageKind::Reclaim) + 'x', Verdict::Rejected},
      {"a reclaim carrying a token",
       [] {
         std::string bytes = TextOf(MessageKind::Reclaim);
         bytes[6] = 3;
         return bytes + "abc";
       }(),
       Verdict::Rejected},
      {"a reclaim of another version",
       [] {
         std::string bytes = TextOf(MessageKind::Reclaim);
         bytes[4] = 2;
         return bytes;
       }(),
       Verdict::Rejected},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(JudgeMessage(AsBytes(c.bytes), MessageKind::Relaunch), c.verdict) << c.what;
    if (c.verdict == Verdict::Accepted) {
      EXPECT_EQ(ActivationTokenIn(AsBytes(c.bytes)), c.token) << c.what;
    }
    for (MessageKind elsewhere : {MessageKind::Greeting, MessageKind::Acknowledge}) {
      EXPECT_EQ(JudgeMessage(AsBytes(c.bytes), elsewhere), Verdict::Rejected) << c.what;
    }
  }
}

// Built before the token form, an instance compares what arrives with the plain request byte for
// byte, and so rejects the new form within its header, before any of the token.
TEST(InstanceProtocolTest, TheTokenFormIsNoPrefixOfThePlainRequest) {
  const std::string plain = TextOf(MessageKind::Relaunch);
  const std::string request = TokenRequest("abc");
  EXPECT_NE(request.substr(0, kMessageSize), plain);
  EXPECT_EQ(request.substr(0, 5), plain.substr(0, 5)) << "same magic and version: one protocol";
}

// Every token that can travel is encoded; the rest is the plain request. What a Wayland
// compositor can take is narrower: short printable ASCII.
TEST(InstanceProtocolTest, OnlyATokenThatCanTravelIsEncodedAndTheRestIsThePlainRequest) {
  const std::string plain = TextOf(MessageKind::Relaunch);
  const std::string activationLimit(kMaxActivationTokenLength, 'a');
  const std::string atLimit(kMaxRelaunchTokenLength, 'a');
  struct Case {
    std::string token;
    bool travels;
    bool activation;
  };
  const Case kCases[] = {
      {"", false, false},
      {"launcher-1", true, true},
      {activationLimit, true, true},
      {activationLimit + "a", true, false},
      {"with space", true, false},
      {"caf\xc3\xa9", true, false},
      {atLimit, true, false},
      {atLimit + "a", false, false},
      {"tab\there", false, false},
      {"caf\xe9", false, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(TextOf(EncodeRelaunch(c.token)), c.travels ? TokenRequest(c.token) : plain)
        << c.token.substr(0, 20);
    EXPECT_EQ(IsRelaunchToken(c.token), c.travels) << c.token.substr(0, 20);
    EXPECT_EQ(IsActivationToken(c.token), c.activation) << c.token.substr(0, 20);
  }
}

// How an instance from before tokens of more than 255 bytes or beyond printable ASCII judged the
// token form, whole: one length byte, a zero byte, the token in characters from '!' to '~'.
bool TakenByTheOneByteForm(const std::string& message) {
  const std::string header = TokenRequest("", 0).substr(0, 6);
  if (message.size() <= kMessageSize || message.compare(0, 6, header) != 0) return false;
  const auto length = static_cast<unsigned char>(message[6]);
  if (message[7] != '\0' || length == 0 || message.size() != kMessageSize + length) return false;
  return std::all_of(message.begin() + kMessageSize, message.end(),
                     [](char c) { return c >= '!' && c <= '~'; });
}

// Such an instance still takes, byte for byte, every token it knew; one it did not know it drops
// (and the starter falls back to the plain request), never reading it as another token.
TEST(InstanceProtocolTest, AnInstanceFromBeforeLongTokensTakesTheTokensItKnewAndDropsTheRest) {
  const std::string tokens[] = {"kde-4711_TIME2893",
                                std::string(kMaxActivationTokenLength, 'a'),
                                std::string(kMaxActivationTokenLength + 1, 'a'),
                                std::string(2 * 256 + 3, 'a'),
                                "launch 1_TIME100",
                                "h\xc3\xa9llo-1_TIME100"};
  for (const std::string& token : tokens) {
    EXPECT_EQ(TakenByTheOneByteForm(TextOf(EncodeRelaunch(token))), IsActivationToken(token))
        << token.substr(0, 20);
  }
}

TEST(InstanceProtocolTest, TheReaderTakesATokenRequestInAnyPiecesAndHandsTheTokenBack) {
  const std::string request = TokenRequest("launcher-42_TIME7");
  // The cuts fall inside the header, between header and token, and inside the token. After the
  // header alone the reader must still offer room for what was announced.
  for (std::size_t cut = 0; cut <= request.size(); ++cut) {
    MessageReader reader(MessageKind::Relaunch);
    ASSERT_NO_FATAL_FAILURE(FeedInTwoPieces(reader, request, cut));
    EXPECT_EQ(reader.Current(), Verdict::Accepted) << "cut at " << cut;
    EXPECT_EQ(reader.ActivationToken(), "launcher-42_TIME7") << "cut at " << cut;
  }
}

TEST(InstanceProtocolTest, EndpointNamesAreSafeFileNamesThatTellSignaturesApart) {
  // Several entries differ only where a careless mapping would lose the difference: "/x.vnd"
  // against "/x-vnd" when characters are replaced, the last letter behind a NUL when reading stops
  // there, and one "b" after 4000 equal characters when the name is cut to length.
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
  // The set drops duplicates, so an equal count proves that no two signatures share a name.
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
  // Joined without a boundary both pairs would read "ab:0", so the name must also depend on where
  // the signature ends and the session begins.
  EXPECT_NE(EndpointNameFor("a", "b:0"), EndpointNameFor("ab", ":0"));
  // A session of any length has to fit the limit as well, not just a long signature.
  EXPECT_LE(EndpointNameFor(signature, std::string(4000, 'h') + ":0").size(),
            kMaxEndpointNameLength);
}

// An instance of another build still running through an upgrade is found only where every build
// names the endpoint alike: these names are fixed for good.
TEST(InstanceProtocolTest, EndpointNamesStayTheSameFromBuildToBuild) {
  struct Case {
    std::string_view signature;
    std::string_view session;
    std::string_view name;
  };
  // The names show their make-up: the signature in lower case with "/" turned into "_", cut when
  // long, then a dash and 16 hexadecimal digits. The session shows only in the digits, as ":0" and
  // "wayland-1" share the same readable part. If a case fails, the table is not what should be
  // adjusted.
  const Case kCases[] = {
      {"application/x.vnd.quonfel.kestrin", "",
       "application_x.vnd.quonfel.kestrin-f4c084dfe5595622"},
      {"Application/X.VND.Quonfel.Kestrin", "",
       "application_x.vnd.quonfel.kestrin-f4c084dfe5595622"},
      {"application/x.vnd.quonfel.kestrin", ":0",
       "application_x.vnd.quonfel.kestrin-bf97ea12176bddcc"},
      {"application/x.vnd.quonfel.kestrin", "wayland-1",
       "application_x.vnd.quonfel.kestrin-f059043e799885ee"},
      {"", "", "-cbf29ce484222325"},
      {std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), "",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-895a07966195c431"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(EndpointNameFor(c.signature, c.session), c.name)
        << c.signature.substr(0, 40) << " in " << c.session;
  }
}

}  // namespace
}  // namespace kestrin::instance
