#include "platform/private/WindowRegistry.h"

#include <algorithm>
#include <utility>

#include "platform/private/WindowThread.h"

namespace kestrin {

// Never destroyed: a window thread left running at the very end may still end and report it.
WindowRegistry& WindowRegistry::Get() {
  static WindowRegistry& registry = *new WindowRegistry;
  return registry;
}

void WindowRegistry::Add(WindowThread& window) {
  std::lock_guard lock(mutex_);
  windows_.push_back(&window);
}

void WindowRegistry::Remove(WindowThread& window) {
  std::lock_guard lock(mutex_);
  std::erase(windows_, &window);
  std::erase(ended_, &window);
}

void WindowRegistry::Ended(WindowThread& window) {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    if (std::find(windows_.begin(), windows_.end(), &window) == windows_.end()) return;
    ended_.push_back(&window);
    listener = endedListener_;
  }
  if (listener) listener();
}

void WindowRegistry::SetEndedListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  endedListener_ = std::move(listener);
}

std::vector<WindowThread*> WindowRegistry::All() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::vector<WindowThread*> WindowRegistry::TakeEnded() {
  std::lock_guard lock(mutex_);
  return std::exchange(ended_, {});
}

void WindowRegistry::Clear() {
  std::lock_guard lock(mutex_);
  windows_.clear();
  ended_.clear();
}

int32 WindowRegistry::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32>(windows_.size());
}

BWindow* WindowRegistry::WindowAt(int32 index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= windows_.size()) return nullptr;
  return &windows_[static_cast<size_t>(index)]->Window();
}

WindowThread* WindowRegistry::Find(const BWindow* window) const {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(windows_.begin(), windows_.end(),
                                  [window](WindowThread* w) { return &w->Window() == window; });
  return found != windows_.end() ? *found : nullptr;
}

}  // namespace kestrin
