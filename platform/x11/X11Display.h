#pragma once
// The X11 display backend.

#include <memory>

#include "platform/private/DisplayBackend.h"

namespace kestrin {

// The X server named by $DISPLAY. Without one: prints one line naming it and exits with 1.
std::unique_ptr<DisplayBackend> OpenX11Display();

// Whether new windows may use MIT-SHM for presenting (default yes, where the server offers it
// and a checked attach works). Tests turn it off to exercise the plain XPutImage path.
void AllowX11SharedMemory(bool allowed);

// Whether the last window created presents through MIT-SHM.
bool LastX11WindowUsesSharedMemory();

}  // namespace kestrin
