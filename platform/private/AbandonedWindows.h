#pragma once
// When quitting has to leave a window thread running, the application ends the process at once
// with status 0, as the program must end for its user. A process may ask to be told instead: the
// tests, where an end with status 0 would pass whatever the test had not checked yet.

#include <string>

namespace kestrin {

// Called, when set, in place of that silent end, with one line naming the windows left running;
// it must end the process itself. Set it before any application is made; nullptr: the silent end.
using AbandonedWindowsHandler = void (*)(const std::string& why);
void SetAbandonedWindowsHandler(AbandonedWindowsHandler handler);
AbandonedWindowsHandler CurrentAbandonedWindowsHandler();

}  // namespace kestrin
