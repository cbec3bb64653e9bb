#pragma once
// The one way every backend ends the program when its display goes away under it.

#include <string>

namespace kestrin {

// Without its display the program cannot show anything any more: one line on stderr,
// "<program>: <why>", then the last-resort exit (BApplication::EndAtOnce) with status 1, which
// removes the single-instance endpoint. Other threads are still running, so that exit is the only
// safe way out. Callable from any thread, also inside a call into the display's library; when
// several find their connections gone, only the first says why.
[[noreturn]] void EndForLostDisplay(const std::string& why);

}  // namespace kestrin
