#pragma once
// The settings a desktop's XSETTINGS manager publishes, as far as the scale is read from them.

#include <cstdint>
#include <optional>
#include <span>

namespace kestrin {

struct XSettingsScaleHints {
  std::optional<int32_t> windowScalingFactor;  // Gdk/WindowScalingFactor
  std::optional<int32_t> xftDpi;               // Xft/DPI: dots per inch times 1024
};

// Reads the bytes of an _XSETTINGS_SETTINGS property: a byte-order byte (0 least significant
// first, 1 most), the serial and the setting count, then each setting (type, name, serial, value)
// with names and strings padded to four bytes. A value counts only under its name and as an
// integer; should a name come twice, the later one counts. Data that does not hold together as a
// whole (an unknown byte order or type, a count or a length running past the end) is a manager's
// fault this reader cannot work around, so nothing of it is used. Bytes after the last setting
// are ignored. Pure; allocates nothing.
XSettingsScaleHints ParseXSettingsScaleHints(std::span<const uint8_t> property);

}  // namespace kestrin
