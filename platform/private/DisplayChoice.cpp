#include "platform/private/DisplayChoice.h"

#include <errno.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/wayland/WaylandDisplay.h"
#include "platform/x11/X11Display.h"

namespace kestrin {

namespace {
std::atomic<DisplayBackend*> gGivenDisplay{nullptr};
}  // namespace

BackendRequest ParseBackendRequest(const char* value) {
  if (value == nullptr || value[0] == '\0') return {};
  const std::string_view name(value);
  if (name == "x11") return {BackendKind::kX11};
  if (name == "wayland") return {BackendKind::kWayland};
  return {std::nullopt, false};
}

void UseDisplay(DisplayBackend* display) { gGivenDisplay.store(display); }

DisplayBackend& ChooseDisplay(std::unique_ptr<DisplayBackend>& owned) {
  if (DisplayBackend* given = gGivenDisplay.load()) return *given;
  const char* value = std::getenv("KESTRIN_BACKEND");
  const BackendRequest request = ParseBackendRequest(value);
  if (!request.valid) {
    std::fprintf(stderr, "%s: KESTRIN_BACKEND is \"%s\"; it must be x11 or wayland\n",
                 program_invocation_short_name, value);
    std::exit(2);
  }
  // Until the Wayland windows bring a title bar of their own on every compositor, Wayland is
  // only used when asked for: nobody on a desktop loses the means to move or close the window.
  if (request.forced == BackendKind::kWayland) {
    owned = OpenWaylandDisplay();
  } else {
    owned = OpenX11Display();
  }
  return *owned;
}

}  // namespace kestrin
