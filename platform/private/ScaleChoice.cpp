#include "platform/private/ScaleChoice.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrin {

namespace {

constexpr size_t kLongestQuotedValue = 32;

// Digits with an optional leading '-'; a value too long for the range saturates, since any
// large one clamps the same.
std::optional<int64_t> WholeNumber(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<int64_t>(value * 10 + (c - '0'), kMaxDisplayScale + 1);
  }
  return negative ? -value : value;
}

// The value as typed, within one short line whatever it holds.
std::string Quoted(std::string_view value) {
  std::string quoted = "\"";
  for (char c : value.substr(0, kLongestQuotedValue)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  quoted += value.size() > kLongestQuotedValue ? "\"..." : "\"";
  return quoted;
}

}  // namespace

int32_t ClampedScale(int64_t factor) {
  return static_cast<int32_t>(std::clamp<int64_t>(factor, kMinDisplayScale, kMaxDisplayScale));
}

ScaleRequest ParseScaleRequest(std::optional<std::string_view> value) {
  if (!value || value->empty()) return {};
  if (const auto factor = WholeNumber(*value)) {
    const int32_t used = ClampedScale(*factor);
    if (used == *factor) return {used, {}};
    return {used, "KESTRIN_SCALE=" + Quoted(*value) + " is outside " +
                      std::to_string(kMinDisplayScale) + " to " +
                      std::to_string(kMaxDisplayScale) + "; using " + std::to_string(used)};
  }
  return {std::nullopt, "KESTRIN_SCALE=" + Quoted(*value) + " is not a whole number; ignored"};
}

int32_t ChooseDisplayScale(const std::function<int64_t()>& desktopScale) {
  std::optional<std::string_view> value;
  if (const char* environment = std::getenv("KESTRIN_SCALE")) value = environment;
  const ScaleRequest request = ParseScaleRequest(value);
  if (request.factor) {
    if (!request.warning.empty())
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, request.warning.c_str());
    return *request.factor;
  }
  const int32_t scale = ClampedScale(desktopScale());
  if (!request.warning.empty()) {
    std::fprintf(stderr, "%s: %s, using the desktop's scale of %d\n",
                 program_invocation_short_name, request.warning.c_str(), scale);
  }
  return scale;
}

}  // namespace kestrin
