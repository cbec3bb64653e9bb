#pragma once
// The X11 display backend.

#include <memory>

namespace kestrin {

class DisplayBackend;

// The X11 display of $DISPLAY. Without one: prints one line naming it and exits with status 1.
std::unique_ptr<DisplayBackend> OpenX11Display();

}  // namespace kestrin
