#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// The application id a desktop's unit is named after, as systemd's user session names the units
// it starts applications in: "app[-<launcher>]-<id>-<random>.scope" and
// "app[-<launcher>]-<id>[@<instance>].service", the id with systemd's \xNN escapes
// ("app-gnome-firefox\x2desr-1234.scope" -> "firefox-esr"). nullopt for any other name, the
// slice that holds them ("app.slice") among them.
std::optional<std::string> ApplicationIdOfUnit(std::string_view unit);

// The Name= of a desktop entry's text (its [Desktop Entry] group, not a translation or an
// action's), nullopt when it has none.
std::optional<std::string> DesktopEntryName(std::string_view text);

}  // namespace kestrin
