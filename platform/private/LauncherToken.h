#pragma once
// What a launcher hands a program it starts so that the program's window may come to the front:
// $XDG_ACTIVATION_TOKEN. It is meant for this process alone, so it is taken out of the
// environment, where programs started from here would find it and spend it.

#include <string>
#include <string_view>

namespace kestrin {

// Whether a launcher's token may be handed on, to the display or to the running instance: the
// rule of the relaunch request (1 to 255 characters from '!' to '~'), for every token alike. A
// longer one would not fit a compositor's message (sway refuses 4 KB and ends the connection);
// anything else is no token a launcher makes.
bool IsUsableLauncherToken(std::string_view token);

// The value of the launcher's `variable`, now gone from the environment; empty when unset or
// when it is no usable token (dropped, never sent). Changes the environment: call it while no
// other thread may read it, at start-up.
std::string TakeLauncherToken(const char* variable);

// TakeLauncherToken() of $XDG_ACTIVATION_TOKEN.
std::string TakeLauncherActivationToken();

}  // namespace kestrin
