/*
 * Compares each press of the primary button alone with the one remembered before it; a press with
 * other buttons held forgets that one.
 */
#include "app/SettingsGesture.h"

#include <cmath>

#include "platform/InterfaceDefs.h"

bool SettingsGesture::Press(BPoint where, uint32 buttons, Clock::time_point when) {
  if ((buttons & B_SECONDARY_MOUSE_BUTTON) != 0) {
    primaryPending_ = false;
    return true;
  }
  if (buttons != B_PRIMARY_MOUSE_BUTTON) {
    primaryPending_ = false;
    return false;
  }
  const bool second = primaryPending_ && when - lastPress_ <= kDoubleClickTime &&
                      std::fabs(where.x - lastWhere_.x) <= kDoubleClickDistance &&
                      std::fabs(where.y - lastWhere_.y) <= kDoubleClickDistance;
  // A press too late or too far off becomes the first of a new pair.
  primaryPending_ = !second;
  lastPress_ = when;
  lastWhere_ = where;
  return second;
}
