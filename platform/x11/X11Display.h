#pragma once
// The X11 display backend.

#include <memory>

namespace kestrin {

class DisplayBackend;

// The X11 display of $DISPLAY. Without one: throws std::runtime_error saying why.
std::unique_ptr<DisplayBackend> OpenX11Display();

}  // namespace kestrin
