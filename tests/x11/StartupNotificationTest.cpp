#include "platform/x11/StartupNotification.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/x11/StartupMessageParser.h"

namespace kestrin {
namespace {

// A launcher reads the id back as it gave it, whatever the protocol allows in it: spaces, UTF-8,
// quotes, backslashes, the syntax's own '=' and ':', several kilobytes.
TEST(StartupNotificationTest, TheRemoveMessageGivesTheIdBackToTheProtocolsReader) {
  const std::string ids[] = {
      "kwin-1-host_TIME42",
      "launch 1_TIME100",
      "h\xc3\xa9llo-1_TIME100",
      std::string(256, 'x'),
      "a\"b",
      "back\\slash",
      "\"quoted, twice\" \\\"",
      "key=value ID=other: _TIME7",
      "  leading and trailing  ",
      std::string(4096, '"'),
  };
  for (const std::string& id : ids) {
    const std::string message = StartupRemoveMessage(id);
    const std::optional<test::StartupMessage> read = test::ParseStartupMessage(message);
    ASSERT_TRUE(read.has_value()) << message.substr(0, 40);
    EXPECT_EQ(read->type, "remove") << message.substr(0, 40);
    EXPECT_EQ(read->keys, (std::map<std::string, std::string>{{"ID", id}})) << message.substr(0, 40);
  }
}

// The nul that ends the message travels too: a message of 19 characters fills one piece, one of
// 20 needs a second piece of nuls alone.
TEST(StartupNotificationTest, PiecesCarryTheMessageAndItsNul) {
  for (const size_t length : {0u, 1u, 19u, 20u, 21u, 39u, 40u}) {
    const std::string message(length, 'm');
    const auto pieces = StartupMessagePieces(message);
    ASSERT_EQ(pieces.size(), length / kStartupMessagePieceSize + 1) << length;
    std::string joined;
    for (const StartupMessagePiece& piece : pieces) joined.append(piece.data(), piece.size());
    EXPECT_EQ(joined.substr(0, length), message) << length;
    EXPECT_EQ(joined.find_first_not_of('\0', length), std::string::npos) << length;
  }
}

}  // namespace
}  // namespace kestrin
