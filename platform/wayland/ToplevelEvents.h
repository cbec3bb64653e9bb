#pragma once
// What a window's toplevel tells the surface it gives that role: whoever keeps the toplevel,
// the surface itself (WaylandToplevel) or libdecor's frame around it (WaylandDecoration).

#include "platform/SupportDefs.h"

namespace kestrin {

// In the compositor's logical pixels.
struct LogicalSize {
  int32 width;
  int32 height;
};

class ToplevelEvents {
 public:
  // The compositor's configure was answered; the first one since the window was mapped shows it.
  virtual void Configured() = 0;
  // Whether the window has been shown since it was last mapped.
  virtual bool Shown() const = 0;
  virtual void CloseAsked() = 0;
  // The content's size, which the toplevel keeps whatever the compositor proposes.
  virtual LogicalSize ContentSize() const = 0;
  // The colour of the content's top left corner, which the content's background shows.
  virtual uint32 CornerColour() const = 0;
  // Sends what was asked so far.
  virtual void Flush() = 0;

 protected:
  ~ToplevelEvents() = default;
};

}  // namespace kestrin
