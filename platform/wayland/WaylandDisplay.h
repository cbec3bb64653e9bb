#pragma once
// The Wayland display backend.

#include <memory>

namespace kestrin {

class DisplayBackend;

// The compositor of $WAYLAND_DISPLAY (wayland-0 when unset). Without one, or when it lacks what
// a window needs: throws std::runtime_error saying why.
std::unique_ptr<DisplayBackend> OpenWaylandDisplay();

// Whether a Wayland compositor may be running for this session: $WAYLAND_DISPLAY names one
// (non-empty), or $XDG_RUNTIME_DIR holds the default socket wayland-0. Either may be nullptr.
bool WaylandInSight(const char* waylandDisplay, const char* runtimeDirectory);
// The same of this process's environment.
bool WaylandInSight();

}  // namespace kestrin
