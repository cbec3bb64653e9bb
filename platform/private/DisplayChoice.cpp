/*
 * Picks the display for an application. ChooseDisplay takes the one set by UseDisplay if there is
 * one; otherwise ParseBackendRequest turns KESTRIN_BACKEND into a table row or a free choice,
 * BackendsToTry orders the candidates and OpenFirst returns the first that connects. Requests and
 * candidate lists hold pointers into the table, so these functions must be given the same rows
 * throughout.
 */
#include "platform/private/DisplayChoice.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/wayland/WaylandDisplay.h"
#include "platform/x11/X11Display.h"

namespace kestrin {

namespace {

// X11 is the last resort: where a compositor runs, a native Wayland client is sharp at any scale
// and needs no XWayland.
constexpr BackendRow kBackends[] = {
    {"x11", "X11", nullptr, nullptr, &OpenX11Display},
    {"wayland", "Wayland", &WaylandInSight, "WAYLAND_DISPLAY is not set", &OpenWaylandDisplay},
};

std::atomic<DisplayBackend*> gGivenDisplay{nullptr};
std::atomic<bool> gSteppedWindows{false};
}  // namespace

std::span<const BackendRow> Backends() { return kBackends; }

std::string BackendNames(std::span<const BackendRow> rows) {
  std::string names;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Three rows a, b and c would give "a, b or c".
    if (i > 0) names += i + 1 == rows.size() ? " or " : ", ";
    names += rows[i].name;
  }
  return names;
}

BackendRequest ParseBackendRequest(const char* value, std::span<const BackendRow> rows) {
  if (value == nullptr || value[0] == '\0') return {};
  for (const BackendRow& row : rows) {
    if (std::strcmp(value, row.name) == 0) return {&row};
  }
  return {nullptr, false};
}

std::vector<const BackendRow*> BackendsToTry(const BackendRequest& request,
                                             std::span<const BackendRow> rows) {
  if (request.forced != nullptr) return {request.forced};
  std::vector<const BackendRow*> tried;
  // Two passes keep the table's order within each group: x11 stands first in the table but is
  // tried after wayland.
  for (const BackendRow& row : rows) {
    if (row.inSight != nullptr && row.inSight()) tried.push_back(&row);
  }
  for (const BackendRow& row : rows) {
    if (row.inSight == nullptr) tried.push_back(&row);
  }
  return tried;
}

// Chosen by the program: a display that does not answer leaves the next to try, and only when
// none works do all the reasons matter, in one line.
std::unique_ptr<DisplayBackend> OpenFirst(const std::vector<const BackendRow*>& tried,
                                          std::span<const BackendRow> rows) {
  std::string why;
  for (const BackendRow* row : tried) {
    // Only a std::runtime_error moves on to the next row; any other exception leaves at once.
    try {
      return row->open();
    } catch (const std::runtime_error& failure) {
      if (!why.empty()) why += std::string("; nor ") + row->title + ": ";
      why += failure.what();
    }
  }
  for (const BackendRow& row : rows) {
    // Rows are matched by address. A row without inSight has no outOfSight text to append, so it
    // must be among those tried, as BackendsToTry sees to when nothing is forced.
    if (std::find(tried.begin(), tried.end(), &row) != tried.end()) continue;
    why += std::string("; no ") + row.title + " display either (" + row.outOfSight + ")";
  }
  throw std::runtime_error(why);
}

void UseDisplay(DisplayBackend* display, WindowLoops loops) {
  // Stored before the display, so a thread that finds the new display also finds how its windows
  // run; without a display the flag is false whatever loops says.
  gSteppedWindows.store(display != nullptr && loops == WindowLoops::kStepped);
  gGivenDisplay.store(display);
}

bool UsingGivenDisplay() { return gGivenDisplay.load() != nullptr; }

bool WindowsAreStepped() { return gSteppedWindows.load(); }

DisplayBackend& ChooseDisplay(std::unique_ptr<DisplayBackend>& owned) {
  // The given display belongs to the caller of UseDisplay, so owned stays untouched and
  // KESTRIN_BACKEND is not read.
  if (DisplayBackend* given = gGivenDisplay.load()) return *given;
  const char* value = std::getenv("KESTRIN_BACKEND");
  const BackendRequest request = ParseBackendRequest(value);
  if (!request.valid) {
    std::fprintf(stderr, "%s: KESTRIN_BACKEND is \"%s\"; it must be %s\n",
                 program_invocation_short_name, value, BackendNames().c_str());
    std::exit(2);
  }
  // Forced: its own reason alone, since no other was possible.
  owned = request.forced != nullptr ? request.forced->open() : OpenFirst(BackendsToTry(request));
  return *owned;
}

}  // namespace kestrin
