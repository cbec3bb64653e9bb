#include "platform/x11/X11Activation.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>

#include <cstring>
#include <utility>

#include "platform/private/LauncherToken.h"
#include "platform/x11/StartupNotification.h"

namespace kestrin {

X11Activation::X11Activation(Display* display, Window window, const X11Atoms& atoms)
    : display_(display), xcb_(XGetXCBConnection(display)), window_(window), atoms_(atoms) {}

void X11Activation::Mapping(const std::string& startupId) {
  if (!startupId.empty()) startupToEnd_ = startupId;
  mapLaunchTime_ = LaunchTimeOf(startupId);
  mapPending_ = true;
}

void X11Activation::Shown() {
  mapPending_ = false;
  startupEndDue_ = !startupToEnd_.empty();
  mapLaunchTime_ = 0;  // the map is done: a later raise is a request of its own
}

void X11Activation::Withdrawn() {
  mapLaunchTime_ = 0;
  mapPending_ = false;
}

void X11Activation::Raise(const std::string& startupId) {
  // The launch's time is judged against the server's own, which the probe brings: an append of
  // nothing changes nothing but is still a change, and the server's PropertyNotify carries its
  // time.
  launchTime_ = startupId.empty() ? mapLaunchTime_ : LaunchTimeOf(startupId);
  mapLaunchTime_ = 0;
  XChangeProperty(display_, window_, atoms_.timestampProbe, XA_CARDINAL, 32, PropModeAppend,
                  nullptr, 0);
  timeAsked_ = true;
  if (!startupId.empty()) {
    startupToEnd_ = startupId;
    EndStartup();
  }
  XRaiseWindow(display_, window_);
  XFlush(display_);
}

void X11Activation::PropertyChanged(const xcb_property_notify_event_t& event) {
  if (event.window != window_ || event.atom != atoms_.timestampProbe || !timeAsked_) return;
  timeAsked_ = false;
  // Asked for once the batch is read.
  activationTime_ = ActivationTimeFor(std::exchange(launchTime_, 0), event.time);
}

// An activation waits for the window manager to show a window being mapped: mutter stacks a
// window it shows for a launch of time 0 below the focused one, after whatever activation came
// before.
bool X11Activation::ActivationDue() const { return activationTime_ != 0 && !mapPending_; }

void X11Activation::SendOwed() {
  if (ActivationDue()) AskActivation(std::exchange(activationTime_, 0));
  if (startupEndDue_) EndStartup();
}

void X11Activation::AskActivation(uint32 time) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = uint32(window_);
  event.type = uint32(atoms_.netActiveWindow);
  event.data.data32[0] = 1;  // a request from an application
  event.data.data32[1] = time;
  xcb_send_event(xcb_, 0, uint32(DefaultRootWindow(display_)),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

// Broadcast on the root window to whoever listens for launches (the launcher, the window
// manager), from this window, which tells the pieces of one message from those of another.
void X11Activation::EndStartup() {
  const std::string message = StartupRemoveMessage(startupToEnd_);
  Atom type = atoms_.netStartupInfoBegin;
  for (const StartupMessagePiece& piece : StartupMessagePieces(message)) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = uint32(window_);
    event.type = uint32(type);
    std::memcpy(event.data.data8, piece.data(), piece.size());
    xcb_send_event(xcb_, 0, uint32(DefaultRootWindow(display_)), XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
    type = atoms_.netStartupInfo;
  }
  startupToEnd_.clear();
  startupEndDue_ = false;
}

}  // namespace kestrin
