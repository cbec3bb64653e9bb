// The program's buffers as the compositor meets them, read from libwayland's own log of the
// traffic (WAYLAND_DEBUG=client, on the program's stderr). weston's pixman renderer reads a
// buffer's memory for as long as it holds the buffer: a buffer attached again before the
// compositor released it was drawn into while the compositor could read it (the program brings a
// buffer up to date just before it attaches it), and the output could show half of one frame
// and half of the next.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Patience.h"
#include "tests/wayland/WestonServer.h"

namespace kestrin::test {
namespace {

// The buffer a line names after `marker` ("wl_buffer@9" in "attach(wl_buffer@9, 0, 0)"): its
// number, or "" where the line has no such marker. libwayland writes '@' before the number; newer
// ones write '#'.
std::string BufferAfter(const std::string& line, const std::string& marker) {
  for (const char separator : {'@', '#'}) {
    const size_t at = line.find(marker + "wl_buffer" + separator);
    if (at == std::string::npos) continue;
    const size_t number = at + marker.size() + 10;
    return line.substr(number, line.find_first_not_of("0123456789", number) - number);
  }
  return {};
}

struct BufferTraffic {
  int attaches = 0;
  int releases = 0;
  std::vector<std::string> attachedWhileHeld;  // the log's lines
};

// Follows each buffer from its creation: attached, it is the compositor's until it is released.
BufferTraffic ReadBufferTraffic(const std::string& log) {
  BufferTraffic traffic;
  std::set<std::string> held;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (const std::string made = BufferAfter(line, "(new id "); !made.empty()) {
      held.erase(made);  // a number used again names a new buffer
    } else if (const std::string attached = BufferAfter(line, ".attach("); !attached.empty()) {
      ++traffic.attaches;
      if (!held.insert(attached).second) traffic.attachedWhileHeld.push_back(line);
    } else if (line.ends_with(".release()")) {
      const std::string released = BufferAfter(line, "] ");
      if (!released.empty()) ++traffic.releases;
      held.erase(released);
    }
  }
  return traffic;
}

TEST(BuffersOnWayland, NoBufferIsAttachedAgainBeforeTheCompositorReleasesIt) {
  WestonServer weston;
  ChildProcess program = ChildProcess::Start(
      {KESTRIN_PROGRAM},
      {.environment = EnvironmentWith({"KESTRIN_BACKEND=wayland", "WAYLAND_DEBUG=client"}),
       .output = Stream::kDiscarded,
       .errors = Stream::kCaptured});
  // A pulse a frame: twenty frames are ten turns of each of the two buffers.
  constexpr int kFrames = 20;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (ReadBufferTraffic(program.Stderr()).attaches < kFrames) {
    ASSERT_TRUE(program.Running()) << program.Stderr();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the graph never drew its frames";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  program.Signal(SIGTERM);
  EXPECT_TRUE(ExitedWith(program.WaitForExit(), 0));
  const BufferTraffic traffic = ReadBufferTraffic(program.Stderr());
  EXPECT_EQ(traffic.attachedWhileHeld, std::vector<std::string>{});
  // weston gives a buffer back once the next one is shown: without releases the test would judge
  // nothing.
  EXPECT_GT(traffic.releases, kFrames / 2);
}

}  // namespace
}  // namespace kestrin::test
