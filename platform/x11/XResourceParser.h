#pragma once
// The font resolution in the text of the X resource database (the root window's
// RESOURCE_MANAGER property, as xrdb leaves it).

#include <optional>
#include <string_view>

namespace kestrin {

// The value of Xft.dpi: lines "name: value", blanks allowed around both; lines starting with
// '!' (comments) or '#' (directives) and lines without a colon say nothing, and a line ending in
// a backslash runs on into the next, which is then no line of its own. Of the names that reach
// the font library's dpi, the most specific counts ("Xft.dpi", then "Xft*dpi", then "*dpi"),
// and among equals the later line, as the database itself resolves them. That one value must be
// a plain decimal number, finite and above zero, or there is none. Pure; allocates nothing.
std::optional<double> FindXftDpi(std::string_view resources);

}  // namespace kestrin
