#include "platform/private/DisplayChoice.h"

#include <atomic>

#include "platform/x11/X11Display.h"

namespace kestrin {

namespace {
std::atomic<DisplayBackend*> gGivenDisplay{nullptr};
}  // namespace

void UseDisplay(DisplayBackend* display) { gGivenDisplay.store(display); }

DisplayBackend& ChooseDisplay(std::unique_ptr<DisplayBackend>& owned) {
  if (DisplayBackend* given = gGivenDisplay.load()) return *given;
  owned = OpenX11Display();
  return *owned;
}

}  // namespace kestrin
