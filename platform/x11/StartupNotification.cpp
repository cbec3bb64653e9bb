#include "platform/x11/StartupNotification.h"

namespace kestrin {

// Quoted, so that a space stays part of the value; within the quotes only a quote and a
// backslash need their backslash. Bytes beyond ASCII go as they are: the message is UTF-8.
std::string StartupRemoveMessage(std::string_view startupId) {
  std::string message = "remove: ID=\"";
  for (char c : startupId) {
    if (c == '"' || c == '\\') message += '\\';
    message += c;
  }
  message += '"';
  return message;
}

std::vector<StartupMessagePiece> StartupMessagePieces(std::string_view message) {
  const std::size_t bytes = message.size() + 1;  // with the nul that ends it
  std::vector<StartupMessagePiece> pieces((bytes + kStartupMessagePieceSize - 1) /
                                          kStartupMessagePieceSize);
  for (StartupMessagePiece& piece : pieces) piece.fill('\0');
  for (std::size_t i = 0; i < message.size(); ++i) {
    pieces[i / kStartupMessagePieceSize][i % kStartupMessagePieceSize] = message[i];
  }
  return pieces;
}

}  // namespace kestrin
