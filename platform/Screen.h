#pragma once
// BScreen: the screen the application's windows are on.

#include "platform/Rect.h"
#include "platform/SupportDefs.h"

class BWindow;

class BScreen {
 public:
  static constexpr int32 kMaxScale = 4;

  BScreen() = default;
  // The screen `window` is on.
  explicit BScreen(const BWindow* window) : window_(window) {}

  // The screen in logical pixels of screen coordinates, as the window's display last told it:
  // the part of the window's frame inside it is on screen. Where the display does not tell
  // (Wayland, where a client knows nothing of its windows' places, or before the window was
  // first shown) it is the window's own frame: all of the window counts as on screen. Invalid
  // for a BScreen made without a window.
  BRect Frame() const;

  // Device pixels per logical pixel, 1 to kMaxScale: 2 on a desktop set to 200 %. The program
  // draws, places and measures in logical pixels; the kit shows each as Scale() x Scale()
  // device pixels. Read from the desktop once, when the application connects to its display;
  // 1 while there is no application.
  int32 Scale() const;

 private:
  const BWindow* window_ = nullptr;
};
