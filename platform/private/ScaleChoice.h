#pragma once
// The display's scale: device pixels per logical pixel, one whole number for the program's life.
// KESTRIN_SCALE comes first on every backend; each backend brings only what its own desktop says.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

inline constexpr int32_t kMinDisplayScale = 1;
inline constexpr int32_t kMaxDisplayScale = 4;

// Any whole number brought into kMinDisplayScale..kMaxDisplayScale.
int32_t ClampedScale(int64_t factor);

// What KESTRIN_SCALE asks for.
struct ScaleRequest {
  // Decimal digits, with a leading '-' for a number below the range, clamped; nullopt when
  // unset, empty (counted as unset) or anything else.
  std::optional<int32_t> factor;
  // One line (no newline of its own) that says what is used instead of the value: the nearest
  // scale in the range for a whole number outside it; for anything else, that it is ignored
  // (ChooseDisplayScale adds the desktop's scale used instead). Empty for a scale in the range.
  std::string warning;
};
ScaleRequest ParseScaleRequest(std::optional<std::string_view> value);

// The scale of a display being opened: KESTRIN_SCALE's when it gives one, else what the desktop
// says (asked only then), clamped. The warning, if any, goes to stderr as one line.
int32_t ChooseDisplayScale(const std::function<int64_t()>& desktopScale);

}  // namespace kestrin
