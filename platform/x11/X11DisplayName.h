#pragma once
// Which X display a display name reaches, as one string per display: "[protocol/]host:number".

#include <string>
#include <string_view>

namespace kestrin {

// Two names give the same string when Xlib would reach the same display through them: the
// screen is left out (one instance serves every screen of a display), the host's case does not
// matter, "unix" is the local host as an empty host is, and leading zeros of the number do not
// count. A name that does not end in ":number" or ":number.screen" comes back unchanged.
std::string NormalisedDisplayName(std::string_view name);

}  // namespace kestrin
