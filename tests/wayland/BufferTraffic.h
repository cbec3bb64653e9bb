#pragma once
// A client's buffers and frame callbacks as libwayland's own log of its traffic shows them
// (WAYLAND_DEBUG=client, on the client's stderr): whether it drew into a buffer the compositor
// still held, and whether it committed faster than the compositor showed its frames.
//
//   const Traffic traffic = ReadTraffic(program.Stderr());
//   EXPECT_EQ(traffic.attachedWhileHeld, std::vector<std::string>{});

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::test {

// The number of the `interface` object a line of the log names first after `marker` ("9" for
// ".attach(" and "wl_buffer" in "-> wl_surface@12.attach(wl_buffer@9, 0, 0)"); "" where it names
// none. libwayland writes '@' before the number; newer ones write '#'.
inline std::string Named(const std::string& line, const std::string& marker,
                         const std::string& interface) {
  for (const char separator : {'@', '#'}) {
    const std::string name = marker + interface + separator;
    const size_t at = line.find(name);
    if (at == std::string::npos) continue;
    const size_t number = at + name.size();
    return line.substr(number, line.find_first_not_of("0123456789", number) - number);
  }
  return {};
}

struct Traffic {
  int attaches = 0;
  int releases = 0;
  int framesAsked = 0;  // a commit that has something to show asks for its frame
  // The log's lines where a buffer the compositor held was attached again, and where a surface
  // asked for a frame before the one it asked for last had come.
  std::vector<std::string> attachedWhileHeld;
  std::vector<std::string> framesAskedEarly;
  // Where a surface that asks for frames was committed again before its frame came, without
  // asking for the next one: other than to answer a configure, a commit then shows its state
  // before the compositor has shown the frame before.
  std::vector<std::string> committedWhileFrameAwaited;
};

// Follows each buffer from its creation (attached, it is the compositor's until released) and
// each surface's frame callbacks (asked for with a commit, done once the compositor showed it).
inline Traffic ReadTraffic(const std::string& log) {
  Traffic traffic;
  std::set<std::string> held;
  std::map<std::string, std::string> frameAwaited;  // a surface's callback, until done
  std::set<std::string> askedWithNextCommit;         // surfaces that asked since their commit
  bool configureAcked = false;                       // since the last commit of such a surface
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (const std::string made = Named(line, "(new id ", "wl_buffer"); !made.empty()) {
      held.erase(made);  // a number used again names a new buffer
    } else if (const std::string attached = Named(line, ".attach(", "wl_buffer");
               !attached.empty()) {
      ++traffic.attaches;
      if (!held.insert(attached).second) traffic.attachedWhileHeld.push_back(line);
    } else if (line.find(".release()") != std::string::npos) {
      traffic.releases += int(held.erase(Named(line, "", "wl_buffer")));
    } else if (const std::string callback = Named(line, ".frame(new id ", "wl_callback");
               !callback.empty()) {
      ++traffic.framesAsked;
      const std::string surface = Named(line, "", "wl_surface");
      std::string& awaited = frameAwaited[surface];
      if (!awaited.empty()) traffic.framesAskedEarly.push_back(line);
      awaited = callback;
      askedWithNextCommit.insert(surface);
    } else if (line.find(".ack_configure(") != std::string::npos) {
      configureAcked = true;
    } else if (const std::string surface = Named(line, "", "wl_surface");
               !surface.empty() && line.find(".commit()") != std::string::npos &&
               frameAwaited.contains(surface)) {
      const bool asked = askedWithNextCommit.erase(surface) != 0;
      const bool answersConfigure = std::exchange(configureAcked, false);
      if (!frameAwaited[surface].empty() && !asked && !answersConfigure) {
        traffic.committedWhileFrameAwaited.push_back(line);
      }
    } else if (line.find(".done(") != std::string::npos) {
      const std::string done = Named(line, "", "wl_callback");
      std::erase_if(frameAwaited, [&](const auto& entry) { return entry.second == done; });
    }
  }
  return traffic;
}

}  // namespace kestrin::test
