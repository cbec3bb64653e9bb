#include "platform/x11/X11EventTranslator.h"

#include <X11/Xlib-xcb.h>

#include "platform/InterfaceDefs.h"
#include "platform/x11/X11EventCast.h"

namespace kestrin {

namespace {

uint32 ButtonsOf(unsigned int state) {
  uint32 buttons = 0;
  if ((state & Button1Mask) != 0) buttons |= B_PRIMARY_MOUSE_BUTTON;
  if ((state & Button3Mask) != 0) buttons |= B_SECONDARY_MOUSE_BUTTON;
  if ((state & Button2Mask) != 0) buttons |= B_TERTIARY_MOUSE_BUTTON;
  return buttons;
}

uint32 ButtonOf(unsigned int button) {
  switch (button) {
    case Button1: return B_PRIMARY_MOUSE_BUTTON;
    case Button3: return B_SECONDARY_MOUSE_BUTTON;
    case Button2: return B_TERTIARY_MOUSE_BUTTON;
    default: return 0;  // wheel steps and extra buttons
  }
}

void ReportButton(const xcb_button_press_event_t& event, SurfaceEvents& events) {
  const uint32 button = ButtonOf(event.detail);
  if (button == 0) return;
  const uint32 before = ButtonsOf(event.state);
  const bool down = (event.response_type & 0x7F) == XCB_BUTTON_PRESS;
  events.Mouse({down ? MouseEvent::Kind::Down : MouseEvent::Kind::Up, event.event_x, event.event_y,
                down ? (before | button) : (before & ~button)});
}

void ReportCrossing(const xcb_enter_notify_event_t& event, SurfaceEvents& events) {
  if ((event.response_type & 0x7F) == XCB_ENTER_NOTIFY) {
    events.Mouse({MouseEvent::Kind::Moved, event.event_x, event.event_y, ButtonsOf(event.state)});
  } else if (event.mode == XCB_NOTIFY_MODE_NORMAL) {
    events.Mouse({MouseEvent::Kind::Exited, event.event_x, event.event_y, ButtonsOf(event.state)});
  }
}

}  // namespace

X11EventTranslator::X11EventTranslator(Display* display, Window window, const X11Atoms& atoms,
                                       X11WindowPlace& place)
    : display_(display),
      xcb_(XGetXCBConnection(display)),
      window_(window),
      atoms_(atoms),
      place_(place),
      screenWidth_(WidthOfScreen(DefaultScreenOfDisplay(display))),
      screenHeight_(HeightOfScreen(DefaultScreenOfDisplay(display))) {}

bool X11EventTranslator::Translate(const xcb_generic_event_t& event, SurfaceEvents& events) {
  const int type = event.response_type & 0x7F;
  if (type == XCB_MOTION_NOTIFY) {
    const auto& motion = As<xcb_motion_notify_event_t>(event);
    motion_ = {MouseEvent::Kind::Moved, motion.event_x, motion.event_y, ButtonsOf(motion.state)};
    motionHeld_ = true;
    return true;
  }
  ReportHeldMotion(events);
  switch (type) {
    case XCB_CONFIGURE_NOTIFY: Configured(As<xcb_configure_notify_event_t>(event), events); break;
    case XCB_CLIENT_MESSAGE:
      ClientMessageArrived(As<xcb_client_message_event_t>(event), events);
      break;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: ReportButton(As<xcb_button_press_event_t>(event), events); break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: ReportCrossing(As<xcb_enter_notify_event_t>(event), events); break;
    default: return false;
  }
  return true;
}

void X11EventTranslator::ReportHeldMotion(SurfaceEvents& events) {
  if (!motionHeld_) return;
  motionHeld_ = false;
  events.Mouse(motion_);
}

void X11EventTranslator::AnswerPings() {
  for (size_t i = 0; i < pingCount_; ++i) AnswerPing(pings_[i]);
}

void X11EventTranslator::EndBatch(SurfaceEvents& events) {
  pingCount_ = 0;
  if (screenUntold_) {
    screenUntold_ = false;
    events.ScreenSized(screenWidth_, screenHeight_);
  }
  if (!positionUnknown_) return;
  positionUnknown_ = false;
  // A real event is relative to the parent, which a window manager may have put around us.
  int x = 0;
  int y = 0;
  Window child;
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  ReportPosition(x, y, events);
}

void X11EventTranslator::Configured(const xcb_configure_notify_event_t& event,
                                    SurfaceEvents& events) {
  // The root's own configure events tell a new size of the screen (RandR).
  if (event.window == DefaultRootWindow(display_)) {
    screenWidth_ = event.width;
    screenHeight_ = event.height;
    screenUntold_ = true;
    return;
  }
  if (event.window != window_) return;
  if ((event.response_type & 0x80) != 0) {
    // A window manager's own event gives the position on the root.
    ReportPosition(event.x, event.y, events);
  } else {
    positionUnknown_ = true;  // asked once the batch is read
  }
}

void X11EventTranslator::ReportPosition(int32 x, int32 y, SurfaceEvents& events) {
  if (place_.Moved(x, y)) events.MovedTo(x, y);
}

void X11EventTranslator::ClientMessageArrived(const xcb_client_message_event_t& event,
                                              SurfaceEvents& events) {
  if (event.type != atoms_.wmProtocols || event.format != 32) return;
  const Atom protocol = Atom(event.data.data32[0]);
  if (protocol == atoms_.wmDeleteWindow) {
    events.CloseRequested();
  } else if (protocol == atoms_.netWmPing && pingCount_ < kPingsAnsweredPerBatch) {
    pings_[pingCount_++] = event;
  }
}

// The answer is the ping itself, sent back to the root window.
void X11EventTranslator::AnswerPing(const xcb_client_message_event_t& event) {
  xcb_client_message_event_t answer = event;
  answer.response_type = XCB_CLIENT_MESSAGE;
  answer.window = uint32(DefaultRootWindow(display_));
  xcb_send_event(xcb_, 0, answer.window,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&answer));
}

}  // namespace kestrin
