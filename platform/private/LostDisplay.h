#pragma once
// The one way every backend ends the program when its display goes away under it.

#include <string>

namespace kestrin {

// Without its display the program cannot show anything any more: one line on stderr,
// "<program>: <why>", then the last-resort exit with status 1 (the application's, which removes
// the single-instance endpoint, once it has set it; _exit until then). Other threads are still running, so that exit is the only
// safe way out. Callable from any thread, also inside a call into the display's library; when
// several find their connections gone, only the first says why.
[[noreturn]] void EndForLostDisplay(const std::string& why);

// The exit EndForLostDisplay ends with: async-signal-safe, and it must not return. Handed over by
// the application before it opens its display, so that the backends need nothing of it.
using LastResortExit = void (*)(int status);
void SetLastResortExit(LastResortExit exit);

}  // namespace kestrin
