#pragma once
// Switches the tests and benchmarks use to reach both upload paths of the X11 backend. Built into
// kestrin_x11_testing, which the program does not link.

namespace kestrin {

// Whether new windows may use MIT-SHM for presenting (default yes, where the server offers it
// and a checked attach works). Tests turn it off to exercise the plain XPutImage path.
void AllowX11SharedMemory(bool allowed);

// Whether the last window created presents through MIT-SHM.
bool LastX11WindowUsesSharedMemory();

}  // namespace kestrin
