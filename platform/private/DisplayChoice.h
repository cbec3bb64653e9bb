#pragma once
// Which display a new BApplication puts its windows on. The one place that knows the backends.

#include <memory>
#include <optional>
#include <string_view>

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

// A display the next BApplication uses instead of opening one of its own (a program that brings
// its own, such as the tests' headless display); nullptr returns to the default. The caller keeps
// ownership and keeps it alive while applications use it.
void UseDisplay(DisplayBackend* display);

// The display for a new application: the one given to UseDisplay(), else the backend
// KESTRIN_BACKEND forces, else the X server named by $DISPLAY; owned by the caller (then `owned`
// holds it). Without a display: throws, saying why. A KESTRIN_BACKEND naming no backend ends
// the program with one line and status 2.
DisplayBackend& ChooseDisplay(std::unique_ptr<DisplayBackend>& owned);

}  // namespace kestrin
