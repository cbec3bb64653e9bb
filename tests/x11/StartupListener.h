#pragma once
// What a launcher hears on the root window: startup-notification messages, read as the protocol
// says (each a run of 20-byte client messages from one window, _NET_STARTUP_INFO_BEGIN first, up
// to a nul; the text "type: KEY=value ..." in UTF-8, values quoted and backslash-escaped), and
// the requests to activate a window (_NET_ACTIVE_WINDOW) with their times, as the window
// manager receives them.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/x11/StartupMessageParser.h"
#include "tests/x11/X11TestSupport.h"

namespace kestrin::test {

class StartupListener {
 public:
  explicit StartupListener(const std::string& displayName) : x_(displayName) {
    XSelectInput(x_.Get(), DefaultRootWindow(x_.Get()),
                 PropertyChangeMask | SubstructureNotifyMask);
    begin_ = x_.Intern("_NET_STARTUP_INFO_BEGIN");
    more_ = x_.Intern("_NET_STARTUP_INFO");
    activeWindow_ = x_.Intern("_NET_ACTIVE_WINDOW");
    XSync(x_.Get(), False);
  }

  // Whether a "remove" for the launch was heard, now or within the patience.
  bool HeardRemoveOf(const std::string& id) {
    return WaitUntil([&] {
      return std::any_of(heard_.begin(), heard_.end(), [&](const StartupMessage& m) {
        return m.type == "remove" && m.keys.contains("ID") && m.keys.at("ID") == id;
      });
    });
  }

  // Every message heard until the "remove" for `id` (which must come), that one included; a
  // corrupt one has "corrupt: " and its text as its type.
  std::vector<StartupMessage> HeardUntilRemoveOf(const std::string& id) {
    if (!HeardRemoveOf(id)) return {};
    return heard_;
  }

  // The time of the next request to activate `window`, once it comes; nothing if it never does.
  std::optional<uint32_t> NextActivationOf(Window window) {
    std::optional<uint32_t> time;
    WaitUntil([&] {
      const auto found = std::find_if(activations_.begin(), activations_.end(),
                                      [&](const auto& a) { return a.first == window; });
      if (found == activations_.end()) return false;
      time = found->second;
      activations_.erase(activations_.begin(), found + 1);
      return true;
    });
    return time;
  }

 private:
  template <typename Condition>
  bool WaitUntil(Condition condition) {
    XEvent event;
    while (!condition()) {
      if (!x_.NextEvent(&event)) return false;
      if (event.type == ClientMessage) Take(event.xclient);
    }
    return true;
  }

  void Take(const XClientMessageEvent& message) {
    if (message.message_type == activeWindow_ && message.format == 32) {
      activations_.emplace_back(message.window, uint32_t(message.data.l[1]));
      return;
    }
    if (message.format != 8) return;
    if (message.message_type == begin_) {
      partial_[message.window].clear();
    } else if (message.message_type != more_ || !partial_.contains(message.window)) {
      return;
    }
    std::string& text = partial_[message.window];
    for (char c : message.data.b) {
      if (c == '\0') {
        std::optional<StartupMessage> parsed = ParseStartupMessage(text);
        heard_.push_back(parsed ? *parsed : StartupMessage{"corrupt: " + text, {}});
        partial_.erase(message.window);
        return;
      }
      text += c;
    }
  }

  XClient x_;
  Atom begin_;
  Atom more_;
  Atom activeWindow_;
  std::map<Window, std::string> partial_;
  std::vector<StartupMessage> heard_;
  std::vector<std::pair<Window, uint32_t>> activations_;
};

}  // namespace kestrin::test
