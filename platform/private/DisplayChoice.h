#pragma once
// Which display a new BApplication puts its windows on. The one place that knows the backends.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/private/DisplayBackend.h"

namespace kestrin {

enum class BackendKind { kX11, kWayland };

// What KESTRIN_BACKEND asks for: "x11" or "wayland" force that backend; unset or empty leaves
// the choice to the program (nullopt). `valid` is false for anything else.
struct BackendRequest {
  std::optional<BackendKind> forced;
  bool valid = true;
};
BackendRequest ParseBackendRequest(const char* value);

// Whether a Wayland compositor may be running for this session: $WAYLAND_DISPLAY names one
// (non-empty), or $XDG_RUNTIME_DIR holds the default socket wayland-0. Either may be nullptr.
bool WaylandInSight(const char* waylandDisplay, const char* runtimeDirectory);

// The backends to open, first to last, until one connects: the forced one alone; otherwise
// Wayland when it is in sight, then X11.
std::vector<BackendKind> BackendsToTry(const BackendRequest& request, bool waylandInSight);

// How the windows on a display given by UseDisplay() run: each on a thread of its own, as on
// every display the program opens itself, or stepped by the tests on their own thread.
enum class WindowLoops { kThreaded, kStepped };

// A display the next BApplication uses instead of opening one of its own (a program that brings
// its own, such as the tests' headless display); nullptr returns to the default. The caller keeps
// ownership and keeps it alive while applications use it. Applications on a given display never
// take part in single-instance registration: the tests' displays belong to no user's session.
void UseDisplay(DisplayBackend* display, WindowLoops loops = WindowLoops::kThreaded);
bool UsingGivenDisplay();
bool WindowsAreStepped();

// The display for a new application: the one given to UseDisplay(), else the first of
// BackendsToTry() that connects; owned by the caller (then `owned` holds it). Without a display:
// throws, saying why in one sentence (naming both backends when both were possible). A
// KESTRIN_BACKEND naming no backend ends the program with one line and status 2.
DisplayBackend& ChooseDisplay(std::unique_ptr<DisplayBackend>& owned);

}  // namespace kestrin
