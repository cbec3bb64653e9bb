#pragma once
// Which display a new BApplication puts its windows on. The one place that knows the backends:
// each is a row of one table (Backends()), and every message that names them is made from it.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/private/DisplayBackend.h"

namespace kestrin {

// One display backend, as the choice knows it.
struct BackendRow {
  const char* name;   // as KESTRIN_BACKEND names it: "x11"
  const char* title;  // as messages name its display: "X11"
  // Whether its display may be running for this session. nullptr: always a candidate, and
  // tried after every other (a last resort).
  bool (*inSight)();
  // Why it was not in sight, for the line that says no display was opened: "WAYLAND_DISPLAY is
  // not set". Only where inSight is not nullptr.
  const char* outOfSight;
  // Connects. Without its display: throws std::runtime_error saying why in one sentence.
  std::unique_ptr<DisplayBackend> (*open)();
};

// Every backend, in the order messages name them: x11, wayland.
std::span<const BackendRow> Backends();

// The backends' names for a message: "x11 or wayland".
std::string BackendNames(std::span<const BackendRow> rows = Backends());

// What KESTRIN_BACKEND asks for: a backend's name forces that backend; unset or empty leaves
// the choice to the program (nullptr). `valid` is false for anything else.
struct BackendRequest {
  const BackendRow* forced = nullptr;
  bool valid = true;
};
BackendRequest ParseBackendRequest(const char* value,
                                   std::span<const BackendRow> rows = Backends());

// The backends to open, first to last, until one connects: the forced one alone; otherwise
// those of `rows` in sight, in the table's order, then the last resorts.
std::vector<const BackendRow*> BackendsToTry(const BackendRequest& request,
                                             std::span<const BackendRow> rows = Backends());

// Opens the first of `tried` that connects. Without any: throws, saying why in one sentence:
// every reason in turn ("<first's>; nor X11: <next's>"), then why each of `rows` not among them
// was not in sight ("; no Wayland display either (WAYLAND_DISPLAY is not set)").
std::unique_ptr<DisplayBackend> OpenFirst(const std::vector<const BackendRow*>& tried,
                                          std::span<const BackendRow> rows = Backends());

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
// throws, saying why in one sentence (naming every backend that was possible). A KESTRIN_BACKEND
// naming no backend ends the program with one line and status 2.
DisplayBackend& ChooseDisplay(std::unique_ptr<DisplayBackend>& owned);

}  // namespace kestrin
