#pragma once
// The scale factor of the desktop the display belongs to, read once when the program starts.

#include <X11/Xlib.h>

#include "platform/x11/ScaleFactorChoice.h"

namespace kestrin {

// Asks KESTRIN_SCALE, then the XSETTINGS manager of the display's default screen (the owner of
// _XSETTINGS_S<screen> and its _XSETTINGS_SETTINGS property), then the RESOURCE_MANAGER property
// of that screen's root window, as ChooseScaleFactor orders them; prints its warning, if any, as
// one line on stderr. The display must be one an X11Connection opened: a manager that goes away
// while it is read makes a protocol error, which that connection's handler lets pass.
ScaleFactor ReadX11ScaleFactor(Display* display);

}  // namespace kestrin
