#pragma once
// What any thread may ask of a window at any time: where it is, its title and whether it is to
// be shown. Guarded by a lock of its own, so that asking never waits for the window's loop.

#include <mutex>
#include <string>
#include <utility>

#include "platform/Rect.h"

namespace kestrin {

class WindowState {
 public:
  WindowState(BRect frame, const char* title)
      : frame_(frame), title_(title != nullptr ? title : "") {
    titleCString_ = title_;
  }

  BRect Frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
  }
  // Returns the frame it replaces.
  BRect SetFrame(BRect frame) {
    std::lock_guard lock(mutex_);
    return std::exchange(frame_, frame);
  }
  void MoveFrameTo(float x, float y) {
    std::lock_guard lock(mutex_);
    frame_.OffsetTo(x, y);
  }

  // The screen the window is on, in screen coordinates; invalid while the display has not told
  // it (and on displays that never do).
  BRect ScreenFrame() const {
    std::lock_guard lock(mutex_);
    return screen_;
  }
  void SetScreenFrame(BRect screen) {
    std::lock_guard lock(mutex_);
    screen_ = screen;
  }

  std::string Title() const {
    std::lock_guard lock(mutex_);
    return title_;
  }
  // Stays valid until the title changes again, as BWindow::Title() promises.
  const char* TitleCString() const { return titleCString_.c_str(); }
  void SetTitle(const char* title) {
    std::lock_guard lock(mutex_);
    title_ = title != nullptr ? title : "";
    titleCString_ = title_;
  }

  // Show and hide nest like a counter; returns whether this was the first show ever.
  bool CountShow() {
    std::lock_guard lock(mutex_);
    ++showLevel_;
    return !std::exchange(everShown_, true);
  }
  void CountHide() {
    std::lock_guard lock(mutex_);
    --showLevel_;
  }
  bool IsHidden() const {
    std::lock_guard lock(mutex_);
    return showLevel_ <= 0;
  }

 private:
  mutable std::mutex mutex_;
  BRect frame_;
  BRect screen_;
  std::string title_;
  std::string titleCString_;
  int32 showLevel_ = 0;
  bool everShown_ = false;
};

}  // namespace kestrin
