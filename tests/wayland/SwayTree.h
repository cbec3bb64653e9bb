#pragma once
// The windows in sway's layout tree (`swaymsg -t get_tree`, JSON), each with where sway put it:
// its container, its title bar and its content, in the layout's logical pixels.
//
//   for (const SwayWindow& w : SwayWindowsIn(json)) if (w.title == "Kestrin") ...
//
// Just enough of a JSON reader for sway's own output: it throws on anything malformed.

#include <sys/types.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin::test {

struct SwayRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct SwayWindow {
  pid_t pid = 0;
  std::string title;
  std::string appId;   // what the client calls itself, the name of its desktop entry
  std::string border;  // "normal", "pixel", "none", or "csd" where the client draws its own
  SwayRect container;  // the whole window, title bar and borders included
  SwayRect titleBar;   // deco_rect, relative to the container's parent
  SwayRect content;    // the client's surface, in the layout's coordinates
};

namespace sway_tree_detail {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  const JsonValue* Find(std::string_view name) const {
    for (const auto& [key, value] : members) {
      if (key == name) return &value;
    }
    return nullptr;
  }
  double NumberAt(std::string_view name) const {
    const JsonValue* value = Find(name);
    return value != nullptr && value->kind == Kind::kNumber ? value->number : 0;
  }
  std::string TextAt(std::string_view name) const {
    const JsonValue* value = Find(name);
    return value != nullptr && value->kind == Kind::kString ? value->text : std::string();
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  JsonValue Document() {
    JsonValue value = Value();
    SkipSpace();
    if (at_ != text_.size()) Fail("text after the document");
    return value;
  }

 private:
  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string("sway's tree: ") + what + " at " + std::to_string(at_));
  }
  void SkipSpace() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  char Peek() {
    SkipSpace();
    if (at_ == text_.size()) Fail("unexpected end");
    return text_[at_];
  }
  void Expect(char c) {
    if (Peek() != c) Fail("unexpected character");
    ++at_;
  }
  bool Take(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  JsonValue Value() {
    JsonValue value;
    const char c = Peek();
    if (c == '{') {
      value.kind = JsonValue::Kind::kObject;
      Sequence('}', [&] {
        std::string key = String();
        Expect(':');
        value.members.emplace_back(std::move(key), Value());
      });
    } else if (c == '[') {
      value.kind = JsonValue::Kind::kArray;
      Sequence(']', [&] { value.items.push_back(Value()); });
    } else if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      value.text = String();
    } else if (Take("true") || Take("false")) {
      value.kind = JsonValue::Kind::kBool;
    } else if (!Take("null")) {
      value.kind = JsonValue::Kind::kNumber;
      const std::string rest(text_.substr(at_, 40));
      char* end = nullptr;
      value.number = std::strtod(rest.c_str(), &end);
      if (end == rest.c_str()) Fail("not a value");
      at_ += size_t(end - rest.c_str());
    }
    return value;
  }

  template <typename ReadOne>
  void Sequence(char close, ReadOne readOne) {
    ++at_;  // the opening bracket
    if (Peek() == close) {
      ++at_;
      return;
    }
    for (;;) {
      readOne();
      if (Peek() == close) break;
      Expect(',');
    }
    ++at_;
  }

  // Escapes other than the plain ones become '?': titles here are ASCII.
  std::string String() {
    Expect('"');
    std::string text;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c == '\\' && at_ < text_.size()) {
        const char escaped = text_[at_++];
        c = escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        if (escaped == 'u') {
          at_ += 4;
          c = '?';
        }
      }
      text += c;
    }
    Expect('"');
    return text;
  }

  std::string_view text_;
  size_t at_ = 0;
};

inline SwayRect RectAt(const JsonValue& node, std::string_view name) {
  const JsonValue* rect = node.Find(name);
  if (rect == nullptr) return {};
  return {int(rect->NumberAt("x")), int(rect->NumberAt("y")), int(rect->NumberAt("width")),
          int(rect->NumberAt("height"))};
}

inline void CollectWindows(const JsonValue& node, std::vector<SwayWindow>& windows) {
  if (node.Find("pid") != nullptr) {
    SwayWindow window;
    window.pid = pid_t(node.NumberAt("pid"));
    window.title = node.TextAt("name");
    window.appId = node.TextAt("app_id");
    window.border = node.TextAt("border");
    window.container = RectAt(node, "rect");
    window.titleBar = RectAt(node, "deco_rect");
    const SwayRect inner = RectAt(node, "window_rect");
    window.content = {window.container.x + inner.x, window.container.y + inner.y, inner.width,
                      inner.height};
    windows.push_back(window);
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (const JsonValue* list = node.Find(children)) {
      for (const JsonValue& child : list->items) CollectWindows(child, windows);
    }
  }
}

}  // namespace sway_tree_detail

inline std::vector<SwayWindow> SwayWindowsIn(std::string_view json) {
  std::vector<SwayWindow> windows;
  sway_tree_detail::CollectWindows(sway_tree_detail::JsonReader(json).Document(), windows);
  return windows;
}

}  // namespace kestrin::test
