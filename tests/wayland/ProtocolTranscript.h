#pragma once
// What a client asked of the compositor, read from libwayland's own transcript of its traffic
// (WAYLAND_DEBUG=1, on the client's stderr): the arguments of the latest request of a name, for
// what a compositor takes in silence, such as a window's least and most size.
//
//   Program program = ... started with WAYLAND_DEBUG=1 ...
//   const auto least = LatestRequest(errors, "xdg_toplevel", "set_min_size");  // {638, 128}

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::test {

// The integer arguments of the latest `request` on an object of `interface`; nullopt when the
// transcript has none. Lines look like "[1234.567]  -> xdg_toplevel@17.set_min_size(638, 128)"
// ('#' in place of '@' and a queue's name before the arrow in newer libwayland).
inline std::optional<std::vector<int>> LatestRequest(const std::string& transcript,
                                                     const std::string& interface,
                                                     const std::string& request) {
  const std::regex line("-> " + interface + "[@#][0-9]+\\." + request + "\\(([-0-9, ]*)\\)");
  std::optional<std::vector<int>> latest;
  std::istringstream lines(transcript);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (!std::regex_search(text, match, line)) continue;
    std::vector<int> arguments;
    std::istringstream values(match[1].str());
    for (std::string value; std::getline(values, value, ',');)
      arguments.push_back(std::stoi(value));
    latest = std::move(arguments);
  }
  return latest;
}

}  // namespace kestrin::test
