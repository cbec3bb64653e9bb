#pragma once
// When quitting has to leave a window thread running, the application ends the process at once
// with status 0, as the program must end for its user. A process may ask to be told instead: the
// tests, where an end with status 0 would pass whatever the test had not checked yet.

#include <string>
#include <vector>

class BWindow;

namespace kestrin {

// Called, when set, in place of that silent end, with one line naming the windows left running;
// it must end the process itself. Set it before any application is made; nullptr: the silent end.
using AbandonedWindowsHandler = void (*)(const std::string& why);
void SetAbandonedWindowsHandler(AbandonedWindowsHandler handler);
AbandonedWindowsHandler CurrentAbandonedWindowsHandler();

// The application gives up `windows`, since the threads of `stillRunning` (some of them) did
// not end in time: none of them is ever deleted, as those threads may still use any of them.
void AbandonWindows(const std::vector<BWindow*>& windows,
                    const std::vector<BWindow*>& stillRunning);
bool AnyWindowAbandoned();
// Ends the process around the abandoned windows: through the handler when one is set, else at
// once with status 0, running no destructor.
[[noreturn]] void EndAroundAbandonedWindows();

}  // namespace kestrin
