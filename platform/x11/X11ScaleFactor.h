#pragma once
// What the desktop the display belongs to says its scale factor is, read once when the program
// starts.

#include <X11/Xlib.h>

#include "platform/x11/ScaleFactorChoice.h"

namespace kestrin {

// Asks the XSETTINGS manager of the display's default screen (the owner of _XSETTINGS_S<screen>
// and its _XSETTINGS_SETTINGS property), then the RESOURCE_MANAGER property of that screen's root
// window, as ChooseScaleFactor orders them. The display must be one an X11Connection opened: a
// manager that goes away while it is read makes a protocol error, which that connection's
// handler lets pass.
ScaleFactor ReadX11ScaleFactor(Display* display);

}  // namespace kestrin
