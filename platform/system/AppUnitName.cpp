#include "platform/system/AppUnitName.h"

#include <vector>

namespace kestrin {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// systemd's escaping of a unit name's part: "\x2d" for a dash, and so on.
std::string Unescape(std::string_view escaped) {
  std::string text;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x' &&
        HexDigit(escaped[i + 2]) >= 0 && HexDigit(escaped[i + 3]) >= 0) {
      text += char(HexDigit(escaped[i + 2]) * 16 + HexDigit(escaped[i + 3]));
      i += 3;
    } else {
      text += escaped[i];
    }
  }
  return text;
}

std::vector<std::string_view> SplitAtDashes(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t dash; (dash = text.find('-')) != std::string_view::npos;) {
    parts.push_back(text.substr(0, dash));
    text.remove_prefix(dash + 1);
  }
  parts.push_back(text);
  return parts;
}

}  // namespace

std::optional<std::string> ApplicationIdOfUnit(std::string_view unit) {
  if (!unit.starts_with("app-")) return std::nullopt;
  std::string_view rest = unit.substr(4);
  bool scope = false;
  if (rest.ends_with(".scope")) {
    scope = true;
    rest.remove_suffix(6);
  } else if (rest.ends_with(".service")) {
    rest.remove_suffix(8);
    if (const auto at = rest.find('@'); at != std::string_view::npos) rest = rest.substr(0, at);
  } else {
    return std::nullopt;
  }
  std::vector<std::string_view> parts = SplitAtDashes(rest);
  // A scope always ends in its random part; a service may too (older launchers).
  if (scope && parts.size() > 1) parts.pop_back();
  // What is left is the id, after the launcher where one is named.
  const std::string_view id = parts.size() >= 2 ? parts[1] : parts[0];
  if (id.empty()) return std::nullopt;
  return Unescape(id);
}

std::optional<std::string> DesktopEntryName(std::string_view text) {
  bool inEntry = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('[')) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || !line.starts_with("Name")) continue;
    std::string_view value = line.substr(4);
    while (value.starts_with(' ')) value.remove_prefix(1);
    if (!value.starts_with('=')) continue;  // Name[de]=, NameX=
    value.remove_prefix(1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace kestrin
