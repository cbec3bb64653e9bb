#pragma once

#include "platform/Window.h"

class KestrinView;

// Four colour pickers, one per colour of the graph: background top and bottom, graph top and
// bottom. Every change a picker makes is sent to the graph view as a colour message and takes
// effect from the next sample on. The pickers start at the colours the graph holds, which are
// those kept from the last run or the defaults.
//
// Construct it only once the graph view is in its window, since the pickers bind to that window.
// It is not shown by the constructor. Closing it only hides it; it lives as long as the program.
class KestrinSettingsWindow : public BWindow {
 public:
  explicit KestrinSettingsWindow(KestrinView* target);
  ~KestrinSettingsWindow() override;

  bool QuitRequested() override;
  // Shows the window again where it was put away, and brings it to the front.
  void ShowAgain();
};
