#include "platform/x11/X11DisplayName.h"

#include <algorithm>

namespace kestrin {

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view WithoutLeadingZeros(std::string_view number) {
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  return number;
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

}  // namespace

std::string NormalisedDisplayName(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return std::string(name);
  std::string_view number = name.substr(colon + 1);
  const std::size_t dot = number.find('.');
  if (dot != std::string_view::npos) {
    if (!AllDigits(number.substr(dot + 1))) return std::string(name);
    number = number.substr(0, dot);
  }
  if (!AllDigits(number)) return std::string(name);
  std::string host = LowerCase(name.substr(0, colon));
  // Xlib takes both for the local socket; any other protocol or host is kept as written.
  if (host == "unix" || host == "unix/") host.clear();
  return host + ":" + std::string(WithoutLeadingZeros(number));
}

}  // namespace kestrin
