#pragma once

#include <chrono>

#include "platform/Rect.h"
#include "platform/SupportDefs.h"

// Tells the presses that ask for the colour settings from the rest: a press of the secondary
// button, or the second press of the primary one soon after the first and near it (a
// double-click). A double-click is used up: a third press starts counting afresh.
class SettingsGesture {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDoubleClickTime{500};
  static constexpr float kDoubleClickDistance = 4;  // logical pixels each way

  // A press at `where` (window coordinates) with `buttons` held, at `when`.
  bool Press(BPoint where, uint32 buttons, Clock::time_point when = Clock::now());

 private:
  bool primaryPending_ = false;
  Clock::time_point lastPress_;
  BPoint lastWhere_;
};
