#pragma once
// Which of an X11 desktop's settings gives the number of device pixels per logical pixel.
// KESTRIN_SCALE, asked before them, and the clamp to the kit's range are the kit's
// (platform/private/ScaleChoice.h).

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/x11/XSettingsParser.h"

namespace kestrin {

// Where an X11 desktop's scale factor came from, first to last in the order they are asked.
enum class ScaleSource {
  kWindowScalingFactor,  // XSETTINGS Gdk/WindowScalingFactor
  kXSettingsDpi,         // XSETTINGS Xft/DPI
  kResourceDpi,          // Xft.dpi in the resource database
  kDefault,
};

// A short name for messages: "Gdk/WindowScalingFactor", "Xft/DPI", ...
std::string_view ScaleSourceName(ScaleSource source);

// What each source says, as read; absent where the source is.
struct ScaleSources {
  XSettingsScaleHints xsettings;
  std::optional<double> resourceDpi;  // dots per inch
};

// As the desktop says it, before the kit clamps it to its range.
struct ScaleFactor {
  int64_t factor;
  ScaleSource source;
};

// The first source with a value wins: a scaling factor above zero, then a font resolution above
// zero from XSETTINGS, else from the resource database, as dpi / 96 rounded to the nearest whole
// number with halves up; else 1.
ScaleFactor ChooseScaleFactor(const ScaleSources& sources);

}  // namespace kestrin
