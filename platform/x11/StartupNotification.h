#pragma once
// The X11 side of the startup-notification protocol: the launcher shows that a launch is under
// way until the program says it is done, with a "remove" message broadcast on the root window.
// A message is text, sent as a run of client messages of 20 bytes each, the first of type
// _NET_STARTUP_INFO_BEGIN and the rest _NET_STARTUP_INFO, ending with a nul byte.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

inline constexpr std::size_t kStartupMessagePieceSize = 20;
using StartupMessagePiece = std::array<char, kStartupMessagePieceSize>;

// "remove: ID="<id>"", the id quoted and its quotes and backslashes escaped, as the protocol's
// key-value syntax reads them back.
std::string StartupRemoveMessage(std::string_view startupId);

// The message with its nul byte, cut into pieces; the last piece is padded with nul bytes.
std::vector<StartupMessagePiece> StartupMessagePieces(std::string_view message);

}  // namespace kestrin
