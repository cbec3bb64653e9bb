#pragma once
// The name a program goes by on a desktop that knows applications by id (Wayland's app id), so
// that docks and task switchers find its desktop entry and icon.

#include <string>

namespace kestrin {

// The signature's subtype without its experimental prefix ("vnd.quonfel.kestrin" for
// "application/x.vnd.quonfel.kestrin"), the name of the program's desktop entry; the program's
// name where there is no signature (nullptr or empty).
std::string ApplicationIdOf(const char* signature);

}  // namespace kestrin
