#pragma once
// What a program on the kit needs from the process's limits before it starts anything, checked
// up front so that running short says so in one true line rather than as whichever later call
// happens to fail first (a font not found, a display that "cannot be opened").

#include <cstddef>

namespace kestrin {

// Descriptors a start takes beyond those already open: the display's connections (the check
// and the first window's), the loops' wake descriptors, the single-instance directory, lock,
// socket, timer, poller, watch and the spare it keeps to refuse a relaunch with, the kept
// /proc/meminfo, and what the font libraries open while they look for the font. Measured on
// X11: a start needs no more, and one fewer fails. A backend that needs more for its windows
// says so (DisplayBackend::DescriptorsPerWindow), checked as each window is made.
inline constexpr int kDescriptorsToStart = 11;

// Throws std::system_error naming the limit when fewer than `needed` descriptors can be opened:
// "too few file descriptors to <purpose>: ...".
void CheckDescriptorsLeft(int needed = kDescriptorsToStart, const char* purpose = "start");

// Whether `needed` descriptors can be opened now, as CheckDescriptorsLeft() checks it.
bool DescriptorsLeft(int needed);

// Throws std::system_error naming the limit when the address-space limit (ulimit -v) leaves
// less than `needed` bytes to map: "too little address space to <purpose>: ...". Checked at start-up because Xlib, which a window's thread
// runs, aborts the whole process where an allocation fails; a limit too tight to run under is
// better said at once, in one line.
void CheckAddressSpaceLeft(std::size_t needed, const char* purpose = "start");

// What a start maps beyond what is mapped when it is checked: a window thread's stack, and
// about a megabyte of fonts, connection buffers and memory arenas, plus the window's pixels,
// which grow with the square of the display's scale.
std::size_t AddressSpaceToStart(int scale);

// The stack every later thread gets by default is at least `bytes`: threads take theirs from
// the stack limit, and a tight one (ulimit -s 64) is too little for Xlib and drawing.
inline constexpr std::size_t kThreadStackBytes = std::size_t(512) << 10;
void EnsureThreadStacks(std::size_t bytes = kThreadStackBytes);

// Under an address-space limit every thread allocates from the one heap. glibc otherwise gives
// each new thread that allocates a heap of its own, reserving 64 MB of address space apiece, and
// how many are reserved before a library's thread needs its stack depends on how the threads
// happen to run: the room a start needs would change with the machine's load. Called while the
// process has one thread.
void ShareOneHeapUnderAddressSpaceLimit();

}  // namespace kestrin
