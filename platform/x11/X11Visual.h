#pragma once
// The visual the windows are made with, and the layout of its images.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/x11/X11PixelFormat.h"

namespace kestrin {

class X11Visual {
 public:
  // A TrueColor visual: the screen's default when it is one, else the deepest the screen has.
  // Where the screen has none, prints one line naming the display and exits with status 1.
  explicit X11Visual(Display* display);

  Visual* Get() const { return info_.visual; }
  int Depth() const { return info_.depth; }
  bool IsDefault(Display* display) const;
  // How the store's words become pixels of this visual's images on `display`.
  X11PixelFormat PixelFormat(Display* display) const;

 private:
  static XVisualInfo Choose(Display* display);

  XVisualInfo info_;
};

}  // namespace kestrin
