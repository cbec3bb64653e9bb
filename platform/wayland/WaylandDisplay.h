#pragma once
// The Wayland display backend.

#include <memory>

namespace kestrin {

class DisplayBackend;

// The compositor of $WAYLAND_DISPLAY (wayland-0 when unset). Without one, or when it lacks what
// a window needs: throws std::runtime_error saying why.
std::unique_ptr<DisplayBackend> OpenWaylandDisplay();

}  // namespace kestrin
