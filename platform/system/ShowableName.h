#pragma once

#include <cstddef>
#include <string_view>

namespace kestrin {

// Writes `raw` (bytes of any kind: a process's or a unit's name) into `out` as text safe to draw:
// bytes that are not valid UTF-8 and control characters become U+FFFD, bidirectional marks and
// overrides are left out, and past `maxCodePoints` code points the text is cut to end in "…".
// A name with nothing left to show reads "?". Always terminated, cut at a whole code point to
// fit `size` (at least 8 bytes). Returns the bytes written, without the terminator.
std::size_t WriteShowableName(std::string_view raw, char* out, std::size_t size,
                              int maxCodePoints);

}  // namespace kestrin
