#include "platform/x11/StartupNotification.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kestrin {
namespace {

// Quotes and backslashes are escaped, so that the launcher reads the id back as it gave it.
TEST(StartupNotificationTest, TheRemoveMessageEscapesWhatTheSyntaxUses) {
  const std::pair<const char*, const char*> cases[] = {
      {"kwin-1-host_TIME42", "remove: ID=kwin-1-host_TIME42"},
      {"a\"b", "remove: ID=a\\\"b"},
      {"back\\slash", "remove: ID=back\\\\slash"},
  };
  for (const auto& [id, message] : cases) EXPECT_EQ(StartupRemoveMessage(id), message) << id;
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
