#include "platform/private/DisplayChoice.h"

#include <errno.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/wayland/WaylandDisplay.h"
#include "platform/x11/X11Display.h"

namespace kestrin {

namespace {
std::atomic<DisplayBackend*> gGivenDisplay{nullptr};
std::atomic<bool> gSteppedWindows{false};
}  // namespace

BackendRequest ParseBackendRequest(const char* value) {
  if (value == nullptr || value[0] == '\0') return {};
  const std::string_view name(value);
  if (name == "x11") return {BackendKind::kX11};
  if (name == "wayland") return {BackendKind::kWayland};
  return {std::nullopt, false};
}

bool WaylandInSight(const char* waylandDisplay, const char* runtimeDirectory) {
  if (waylandDisplay != nullptr && waylandDisplay[0] != '\0') return true;
  if (runtimeDirectory == nullptr || runtimeDirectory[0] == '\0') return false;
  struct stat socket {};
  const std::string path = std::string(runtimeDirectory) + "/wayland-0";
  return stat(path.c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

std::vector<BackendKind> BackendsToTry(const BackendRequest& request, bool waylandInSight) {
  if (request.forced) return {*request.forced};
  // A native Wayland client where a compositor runs (sharp at any scale, no XWayland needed);
  // X11 where it does not answer.
  if (waylandInSight) return {BackendKind::kWayland, BackendKind::kX11};
  return {BackendKind::kX11};
}

void UseDisplay(DisplayBackend* display, WindowLoops loops) {
  gSteppedWindows.store(display != nullptr && loops == WindowLoops::kStepped);
  gGivenDisplay.store(display);
}

bool UsingGivenDisplay() { return gGivenDisplay.load() != nullptr; }

bool WindowsAreStepped() { return gSteppedWindows.load(); }

namespace {

std::unique_ptr<DisplayBackend> Open(BackendKind kind) {
  return kind == BackendKind::kWayland ? OpenWaylandDisplay() : OpenX11Display();
}

}  // namespace

DisplayBackend& ChooseDisplay(std::unique_ptr<DisplayBackend>& owned) {
  if (DisplayBackend* given = gGivenDisplay.load()) return *given;
  const char* value = std::getenv("KESTRIN_BACKEND");
  const BackendRequest request = ParseBackendRequest(value);
  if (!request.valid) {
    std::fprintf(stderr, "%s: KESTRIN_BACKEND is \"%s\"; it must be x11 or wayland\n",
                 program_invocation_short_name, value);
    std::exit(2);
  }
  const std::vector<BackendKind> kinds = BackendsToTry(
      request, WaylandInSight(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR")));
  if (kinds.size() == 1 && request.forced) {
    owned = Open(kinds.front());
    return *owned;
  }
  // Chosen by the program: a display that does not answer leaves the next to try, and only when
  // none works do all the reasons matter, in one line.
  std::string why;
  for (const BackendKind kind : kinds) {
    try {
      owned = Open(kind);
      return *owned;
    } catch (const std::runtime_error& failure) {
      if (!why.empty()) why += "; nor X11: ";
      why += failure.what();
    }
  }
  if (kinds.size() == 1) why += "; no Wayland display either (WAYLAND_DISPLAY is not set)";
  throw std::runtime_error(why);
}

}  // namespace kestrin
