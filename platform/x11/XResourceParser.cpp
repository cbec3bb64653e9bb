#include "platform/x11/XResourceParser.h"

#include <locale.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace kestrin {

namespace {

// The names that give Xft.dpi, most specific first.
constexpr std::array<std::string_view, 3> kDpiNames = {"Xft.dpi", "Xft*dpi", "*dpi"};

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// An odd number of backslashes at the end escapes the newline after it.
bool RunsOn(std::string_view line) {
  size_t backslashes = 0;
  while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

// The C locale, where the decimal point is '.', whatever the program's locale says.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

// Digits with at most one point between or after them; no sign, exponent or other spelling.
// Read by strtod_l, correctly rounded: the C++ library's floating-point from_chars would bring
// the maths library into the program for its rounding-mode calls.
std::optional<double> PlainDecimal(std::string_view text) {
  bool point = false;
  bool digit = false;
  for (char c : text) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit || CLocale() == locale_t{}) return std::nullopt;
  const std::string terminated(text);
  char* end = nullptr;
  errno = 0;
  const double value = strtod_l(terminated.c_str(), &end, CLocale());
  if (end != terminated.c_str() + terminated.size() || errno == ERANGE) return std::nullopt;
  if (!std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

// The rank of the line's name among kDpiNames, or kDpiNames.size() when it is none of them.
size_t RankOfName(std::string_view name) {
  size_t rank = 0;
  while (rank < kDpiNames.size() && kDpiNames[rank] != name) ++rank;
  return rank;
}

}  // namespace

std::optional<double> FindXftDpi(std::string_view resources) {
  std::optional<std::string_view> value;
  size_t valueRank = kDpiNames.size();
  bool continued = false;
  while (!resources.empty()) {
    const size_t newline = resources.find('\n');
    const std::string_view line = resources.substr(0, newline);
    resources.remove_prefix(newline == std::string_view::npos ? resources.size() : newline + 1);
    const bool ownLine = !continued;
    continued = RunsOn(line);
    if (!ownLine) continue;

    // Comments ('!') and directives ('#') need no check of their own: no name read here begins
    // with either, so they go by as lines naming something else.
    const std::string_view text = Trimmed(line);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    const size_t rank = RankOfName(Trimmed(text.substr(0, colon)));
    if (rank == kDpiNames.size() || rank > valueRank) continue;
    // A value spread over lines keeps its backslash, so it is no number.
    value = Trimmed(text.substr(colon + 1));
    valueRank = rank;
  }
  return value ? PlainDecimal(*value) : std::nullopt;
}

}  // namespace kestrin
