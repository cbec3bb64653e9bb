#pragma once
// A startup-notification message's text read as the protocol's key-value syntax has it: the type
// up to the first ':', then KEY=value pairs separated by spaces, each value in any mix of
// double-quoted and plain parts, a backslash taking the next byte as it is; the whole in UTF-8.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::test {

struct StartupMessage {
  std::string type;  // "new", "change", "remove"
  std::map<std::string, std::string> keys;
};

// Whether every byte belongs to a well-formed UTF-8 character; the protocol discards other text.
inline bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

// One message's text as the protocol's key-value syntax reads it; nothing where it is corrupt (no
// UTF-8, no ':', a quote or escape left open).
inline std::optional<StartupMessage> ParseStartupMessage(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (!IsUtf8(text) || colon == std::string_view::npos) return std::nullopt;
  StartupMessage message{std::string(text.substr(0, colon)), {}};
  std::size_t at = colon + 1;
  for (;;) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size()) return message;
    const std::size_t equals = text.find('=', at);
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string key(text.substr(at, equals - at));
    std::string value;
    bool quoted = false, escaped = false;
    for (at = equals + 1; at < text.size(); ++at) {
      const char c = text[at];
      if (escaped) {
        value += c;
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ' ' && !quoted) {
        break;
      } else {
        value += c;
      }
    }
    if (quoted || escaped) return std::nullopt;
    message.keys[key] = value;
  }
}

}  // namespace kestrin::test
