#pragma once
// Which of the desktop's settings gives the number of device pixels per logical pixel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/x11/XSettingsParser.h"

namespace kestrin {

inline constexpr int32_t kMinDisplayScale = 1;
inline constexpr int32_t kMaxDisplayScale = 4;

// Where a scale factor came from, first to last in the order they are asked.
enum class ScaleSource {
  kEnvironment,          // KESTRIN_SCALE
  kWindowScalingFactor,  // XSETTINGS Gdk/WindowScalingFactor
  kXSettingsDpi,         // XSETTINGS Xft/DPI
  kResourceDpi,          // Xft.dpi in the resource database
  kDefault,
};

// A short name for messages: "KESTRIN_SCALE", "Gdk/WindowScalingFactor", ...
std::string_view ScaleSourceName(ScaleSource source);

// What each source says, as read; absent where the source is.
struct ScaleSources {
  std::optional<std::string_view> environment;  // KESTRIN_SCALE, when set
  XSettingsScaleHints xsettings;
  std::optional<double> resourceDpi;  // dots per inch
};

struct ScaleFactor {
  int32_t factor;
  ScaleSource source;
};

struct ScaleChoice {
  ScaleFactor scale;
  // One line (no newline of its own) when KESTRIN_SCALE is set to anything but a whole number,
  // saying it is ignored; empty otherwise.
  std::string warning;
};

// The first source with a value wins, clamped to kMinDisplayScale..kMaxDisplayScale:
// KESTRIN_SCALE (decimal digits only; an empty value counts as unset), then a scaling factor
// above zero, then a font resolution above zero from XSETTINGS, else from the resource database,
// as dpi / 96 rounded to the nearest whole number with halves up; else 1.
ScaleChoice ChooseScaleFactor(const ScaleSources& sources);

}  // namespace kestrin
