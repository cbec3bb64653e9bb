#pragma once
// BScreen: the screen the application's windows are on.

#include "platform/SupportDefs.h"

class BScreen {
 public:
  static constexpr int32 kMaxScale = 4;

  // Device pixels per logical pixel, 1 to kMaxScale: 2 on a desktop set to 200 %. The program
  // draws, places and measures in logical pixels; the kit shows each as Scale() x Scale()
  // device pixels. Read from the desktop once, when the application connects to its display;
  // 1 while there is no application.
  int32 Scale() const;
};
