#pragma once
// What the server's pointer, frame and window-manager events about one window mean to the kit:
// pointer motion, buttons and crossings, the window's place, close requests and pings, and the
// screen's size.

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <array>

#include "platform/private/DisplayBackend.h"
#include "platform/x11/X11Atoms.h"

namespace kestrin {

// Where the window is as the program has it, which the window manager's word may change.
class X11WindowPlace {
 public:
  // Whether (x, y), the window's place on the root as the window manager tells it, is news to
  // the program; it then becomes the window's place.
  virtual bool Moved(int32 x, int32 y) = 0;

 protected:
  ~X11WindowPlace() = default;
};

class X11EventTranslator {
 public:
  // `display`, `atoms` and `place` outlive it; `window` is the window whose events it reads.
  X11EventTranslator(Display* display, Window window, const X11Atoms& atoms, X11WindowPlace& place);

  X11EventTranslator(const X11EventTranslator&) = delete;
  X11EventTranslator& operator=(const X11EventTranslator&) = delete;

  // A batch's pointer motion is reported once for each run of it, before anything else; a few
  // of its pings are held to be answered, and the position the window manager gave is asked
  // once, when the batch ends.
  void BeginBatch() { pingCount_ = 0; }
  // Whether the event was one of those it reads; the others are the window's own.
  bool Translate(const xcb_generic_event_t& event, SurfaceEvents& events);
  // The last motion of a run, if one is held.
  void ReportHeldMotion(SurfaceEvents& events);
  bool HoldsPings() const { return pingCount_ > 0; }
  // Through XCB, unflushed: a flood of pings costs Xlib no bookkeeping.
  void AnswerPings();
  // Forgets the pings not answered; tells the screen's size if it is new, and the window's
  // place if the window manager moved it.
  void EndBatch(SurfaceEvents& events);

 private:
  void Configured(const xcb_configure_notify_event_t& event, SurfaceEvents& events);
  void ClientMessageArrived(const xcb_client_message_event_t& event, SurfaceEvents& events);
  void AnswerPing(const xcb_client_message_event_t& event);
  void ReportPosition(int32 x, int32 y, SurfaceEvents& events);

  static constexpr size_t kPingsAnsweredPerBatch = 4;

  Display* display_;
  xcb_connection_t* xcb_;
  Window window_;
  const X11Atoms& atoms_;
  X11WindowPlace& place_;
  int32 screenWidth_;  // the root window's size, device pixels
  int32 screenHeight_;
  bool screenUntold_ = true;
  bool positionUnknown_ = false;
  std::array<xcb_client_message_event_t, kPingsAnsweredPerBatch> pings_{};
  size_t pingCount_ = 0;
  bool motionHeld_ = false;  // the last motion of a run, reported before anything else
  MouseEvent motion_{};
};

}  // namespace kestrin
