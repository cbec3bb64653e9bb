#pragma once
// What a launcher hands a program it starts so that the program's window may come to the front
// and the launcher learns when it did: $XDG_ACTIVATION_TOKEN (Wayland's activation) and
// $DESKTOP_STARTUP_ID (the startup-notification id, which X11 launchers set and which some
// Wayland launchers hand out in place of the activation token). They are meant for this process
// alone, so both are taken out of the environment, where programs started from here would find
// and spend them. Neither is ever printed: a token is a key to the user's focus.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/instance/InstanceProtocol.h"

namespace kestrin {

// The longest startup id a launcher's variable or a relaunch may bring; longer ones are dropped.
inline constexpr std::size_t kMaxStartupIdLength = instance::kMaxRelaunchTokenLength;

struct LauncherTokens {
  std::string activation;  // $XDG_ACTIVATION_TOKEN
  std::string startupId;   // $DESKTOP_STARTUP_ID
};

// Whether a token can be Wayland's activation token: 1 to 255 printable ASCII characters, no
// space. Compositors take nothing else, and some end the connection for a long one.
bool IsActivationToken(std::string_view token);
// Whether a token can be a startup-notification id: 1 to kMaxStartupIdLength bytes of UTF-8
// without control characters. The protocol allows any UTF-8, spaces too (the message quotes the
// id); the cap is about what its receivers take, and no control character belongs in one.
bool IsStartupId(std::string_view token);

// Both variables, now gone from the environment; a variable that does not hold a token of its
// kind (see IsActivationToken, IsStartupId) is dropped as if unset. Changes the environment:
// call it while no other thread may read it, at start-up.
LauncherTokens TakeLauncherTokens();

// The X11 timestamp a startup-notification id carries after "_TIME" (the time of the user's
// action that started the launch), or 0 where it carries none.
unsigned long LaunchTimeOf(std::string_view startupId);

// The time to ask the window manager for activation with, given a launch's time (0 for none)
// and the server's time now: the launch's own where it is a real time of the server's, no later
// than now, so that focus goes where the user's action asked; else now. A launcher that sends
// 0, or a clock of its own (Unix seconds), would otherwise have the window raised unfocused.
// X11 times wrap after 49.7 days: "no later" is judged on the shorter way round.
std::uint32_t ActivationTimeFor(unsigned long launchTime, std::uint32_t serverNow);

}  // namespace kestrin
