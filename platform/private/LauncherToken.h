#pragma once
// What a launcher hands a program it starts so that the program's window may come to the front:
// $XDG_ACTIVATION_TOKEN. It is meant for this process alone, so it is taken out of the
// environment, where programs started from here would find it and spend it.

#include <string>

namespace kestrin {

// The token (empty when the launcher set none), now gone from the environment. Changes the
// environment: call it while no other thread may read it, at start-up.
std::string TakeLauncherActivationToken();

}  // namespace kestrin
