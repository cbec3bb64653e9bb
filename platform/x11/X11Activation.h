#pragma once
// What one window asks of the window manager to come to the front (a raise, and an activation
// with the time of the user's action behind it), and the launch it ends for the launcher.

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <string>

#include "platform/SupportDefs.h"
#include "platform/x11/X11Atoms.h"

namespace kestrin {

class X11Activation {
 public:
  // `display` and `atoms` outlive it; `window` is the window it asks for.
  X11Activation(Display* display, Window window, const X11Atoms& atoms);

  X11Activation(const X11Activation&) = delete;
  X11Activation& operator=(const X11Activation&) = delete;

  // The window is being mapped for the launch `startupId` (empty for none), which is ended once
  // the window manager has shown it.
  void Mapping(const std::string& startupId);
  // The window manager showed the window: the map is done.
  void Shown();
  // The program withdrew the window: no map is under way.
  void Withdrawn();
  // Raises the window and asks for its activation, with the time of `startupId`'s launch (ended
  // now), else that of the map under way, else the server's time now (see X11Window::Raise).
  void Raise(const std::string& startupId);
  // The server's answer to a raise's probe for its time.
  void PropertyChanged(const xcb_property_notify_event_t& event);

  // Whether requests wait for the server to take them: an activation, a launch's end.
  bool IsOwed() const { return ActivationDue() || startupEndDue_; }
  // Sends them through XCB, unflushed: they may come from the reading of a batch.
  void SendOwed();

 private:
  bool ActivationDue() const;
  void AskActivation(uint32 time);
  void EndStartup();

  Display* display_;
  xcb_connection_t* xcb_;
  Window window_;
  const X11Atoms& atoms_;
  bool mapPending_ = false;          // asked for, not yet shown by the window manager
  bool timeAsked_ = false;           // a raise waits for the server's time
  unsigned long launchTime_ = 0;     // the raise's launch time, judged once the server's is known
  unsigned long mapLaunchTime_ = 0;  // the launch of a map under way, for a raise that follows it
  uint32 activationTime_ = 0;        // an activation to ask for once the server takes requests
  std::string startupToEnd_;         // a launch to end, once the window is mapped
  bool startupEndDue_ = false;       // ... which it now is
};

}  // namespace kestrin
