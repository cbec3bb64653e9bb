#pragma once
// The compositors and their tools, started the same way by every Wayland test: quiet (stdin,
// stdout and stderr on /dev/null unless the output is captured), and ended with the test
// process that started them even when it ends without running destructors.
//
//   ChildProcess weston = StartQuietly({"weston", "--socket=x"}, {.directory = runtime});
//   WaitUntilAnswering(weston, "x");
//   RunQuietly({"grim", "shot.png"}, runtime);  // its exit code

#include <signal.h>
#include <wayland-client.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Patience.h"

namespace kestrin::test {

inline ChildProcess StartQuietly(std::vector<std::string> command, ChildOptions options) {
  if (options.output == Stream::kTestsOwn) options.output = Stream::kDiscarded;
  options.errors = Stream::kDiscarded;
  options.deathSignal = SIGKILL;
  return ChildProcess::Start(std::move(command), std::move(options));
}

// Its exit code (127 when it could not be run).
inline int RunQuietly(std::vector<std::string> command, const std::string& directory) {
  return StartQuietly(std::move(command), {.directory = directory}).Wait();
}

// Compositors say nothing when they listen: the socket (a name in $XDG_RUNTIME_DIR or a path)
// is tried until a round trip succeeds. False when the patience ran out or the compositor ended
// first.
inline bool WaitUntilAnswering(ChildProcess& compositor, const std::string& socket) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!compositor.Running()) return false;
    if (wl_display* display = wl_display_connect(socket.c_str())) {
      const bool answered = wl_display_roundtrip(display) >= 0;
      wl_display_disconnect(display);
      if (answered) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace kestrin::test
