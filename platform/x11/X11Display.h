#pragma once
// Test seams of the X11 display.

namespace kestrin {

// Whether new windows may use MIT-SHM for presenting (default yes, where the server offers it
// and a checked attach works). Tests turn it off to exercise the plain XPutImage path.
void AllowX11SharedMemory(bool allowed);

// Whether the last window created presents through MIT-SHM.
bool LastX11WindowUsesSharedMemory();

}  // namespace kestrin
