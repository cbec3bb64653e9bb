#include "platform/x11/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/InterfaceDefs.h"
#include "platform/private/LauncherToken.h"
#include "platform/x11/StartupNotification.h"
#include "platform/x11/X11Connection.h"

namespace kestrin {

namespace {

// WM_NAME is Latin-1 by the old convention; characters beyond it become '?'.
std::string Latin1Of(const std::string& utf8) {
  std::string latin1;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = uint8(utf8[i]);
    if (lead < 0x80) {
      latin1 += char(lead);
      ++i;
    } else if ((lead & 0xE0) == 0xC0 && i + 1 < utf8.size() && lead <= 0xC3) {
      latin1 += char(((lead & 0x1F) << 6) | (uint8(utf8[i + 1]) & 0x3F));
      i += 2;
    } else {
      latin1 += '?';
      for (++i; i < utf8.size() && (uint8(utf8[i]) & 0xC0) == 0x80; ++i) {}
    }
  }
  return latin1;
}

void SetStringProperty(Display* display, Window window, Atom property, Atom type,
                       const std::string& value) {
  XChangeProperty(display, window, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));
}

// The Motif hints' words: which functions and decorations of a frame are meant.
enum : long {
  kFunctions = 1L << 0,
  kDecorations = 1L << 1,
  kFuncResize = 1L << 1,
  kFuncMove = 1L << 2,
  kFuncMinimize = 1L << 3,
  kFuncMaximize = 1L << 4,
  kFuncClose = 1L << 5,
  kDecorBorder = 1L << 1,
  kDecorResizeHandle = 1L << 2,
  kDecorTitle = 1L << 3,
  kDecorMenu = 1L << 4,
  kDecorMinimize = 1L << 5,
  kDecorMaximize = 1L << 6,
};

// The Motif hints that window managers read for which buttons and functions a frame offers.
std::array<long, 5> MotifHintsFor(uint32 flags) {
  const auto allowed = [flags](uint32 flag) { return (flags & flag) == 0; };
  long functions = 0;
  long decorations = kDecorBorder | kDecorTitle | kDecorMenu;
  if (allowed(B_NOT_RESIZABLE)) {
    functions |= kFuncResize;
    decorations |= kDecorResizeHandle;
  }
  if (allowed(B_NOT_MOVABLE)) functions |= kFuncMove;
  if (allowed(B_NOT_MINIMIZABLE)) {
    functions |= kFuncMinimize;
    decorations |= kDecorMinimize;
  }
  if (allowed(B_NOT_ZOOMABLE) && allowed(B_NOT_RESIZABLE)) {
    functions |= kFuncMaximize;
    decorations |= kDecorMaximize;
  }
  if (allowed(B_NOT_CLOSABLE)) functions |= kFuncClose;
  return {kFunctions | kDecorations, functions, decorations, 0, 0};
}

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

template <typename Event>
const Event& As(const xcb_generic_event_t& event) {
  return reinterpret_cast<const Event&>(event);
}

}  // namespace

X11Window::X11Window(Display* display, const X11Visual& visual, const SurfaceSpec& spec)
    : display_(display),
      xcb_(XGetXCBConnection(display)),
      atoms_(display),
      flags_(spec.flags),
      x_(spec.x),
      y_(spec.y),
      width_(std::max(spec.width, 1)),
      height_(std::max(spec.height, 1)),
      screenWidth_(WidthOfScreen(DefaultScreenOfDisplay(display))),
      screenHeight_(HeightOfScreen(DefaultScreenOfDisplay(display))) {
  colormap_ = ColormapFor(visual);
  Create(visual);
  SetHints(spec);
  XGCValues values{};
  values.graphics_exposures = True;
  gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
}

X11Window::~X11Window() {
  X11ExtensionGuard guard;
  XFreeGC(display_, gc_);  // frees our memory as well
  // On a broken connection the server freed them with it.
  if (IsBroken(display_)) return;
  XDestroyWindow(display_, window_);
  if (ownColormap_) XFreeColormap(display_, colormap_);
}

void X11Window::Map(const std::string& startupId) {
  if (!startupId.empty()) {
    SetStringProperty(display_, window_, atoms_.netStartupId, atoms_.utf8String, startupId);
    startupToEnd_ = startupId;
  } else {
    // A spent launch's id would give a later map its old time.
    XDeleteProperty(display_, window_, atoms_.netStartupId);
  }
  mapLaunchTime_ = LaunchTimeOf(startupId);
  if (withdrawn_) ComeBackWhereWithdrawn();
  mapPending_ = true;
  XMapRaised(display_, window_);
  XFlush(display_);
}

void X11Window::Unmap() {
  XWithdrawWindow(display_, window_, DefaultScreen(display_));
  mapped_ = false;
  mapLaunchTime_ = 0;
  mapPending_ = false;
  withdrawn_ = true;
  XFlush(display_);
}

// A window manager that lets a window go puts it back on the root where it likes: mutter where
// its frame was, so that the content, placed by its static gravity, would come back higher by
// the title bar at each showing. So the window is moved back to where its content was before it
// is mapped again.
void X11Window::ComeBackWhereWithdrawn() {
  withdrawn_ = false;
  SetSizeHints();
  XMoveWindow(display_, window_, x_, y_);
}

void X11Window::Raise(const std::string& startupId) {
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

// Sent through XCB, as the pings' answers are: it may come from the reading of a batch.
void X11Window::AskActivation(uint32 time) {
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
void X11Window::EndStartup() {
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

void X11Window::SetTitle(const std::string& title) {
  const std::string latin1 = Latin1Of(title);
  for (Atom property : {XA_WM_NAME, XA_WM_ICON_NAME}) {
    SetStringProperty(display_, window_, property, XA_STRING, latin1);
  }
  for (Atom property : {atoms_.netWmName, atoms_.netWmIconName}) {
    SetStringProperty(display_, window_, property, atoms_.utf8String, title);
  }
  XFlush(display_);
}

void X11Window::MoveTo(int32 x, int32 y) {
  x_ = x;
  y_ = y;
  SetSizeHints();
  XMoveWindow(display_, window_, x, y);
  XFlush(display_);
}

void X11Window::Resize(int32 width, int32 height) {
  width_ = width;
  height_ = height;
  SetSizeHints();
  XResizeWindow(display_, window_, unsigned(width_), unsigned(height_));
}

// Through XCB, as the upload's small images are: the requests of every pulse then cost Xlib no
// bookkeeping of their own.
uint32 X11Window::Copy(const Damage::Copy& copy) {
  const IntRect& s = copy.source;
  return xcb_copy_area(xcb_, uint32(window_), uint32(window_), uint32(XGContextFromGC(gc_)),
                       int16(s.left), int16(s.top), int16(s.left + copy.dx), int16(s.top + copy.dy),
                       uint16(s.Width()), uint16(s.Height()))
      .sequence;
}

void X11Window::SetCopyExposures(bool wanted) {
  if (wanted == copyExposures_) return;
  copyExposures_ = wanted;
  const uint32 value = wanted ? 1 : 0;
  xcb_change_gc(xcb_, uint32(XGContextFromGC(gc_)), XCB_GC_GRAPHICS_EXPOSURES, &value);
}

// Only the server's own word: a made-up one (sent by a client) would cost us a working window.
bool X11Window::IsDestructionOf(const xcb_generic_event_t& event) const {
  constexpr uint8 kSentByAClient = 0x80;
  return (event.response_type & ~kSentByAClient) == XCB_DESTROY_NOTIFY &&
         (event.response_type & kSentByAClient) == 0 &&
         As<xcb_destroy_notify_event_t>(event).window == window_;
}

void X11Window::Handle(const xcb_generic_event_t& event, SurfaceEvents& events) {
  const int type = event.response_type & 0x7F;
  if (type == XCB_MOTION_NOTIFY) {
    const auto& motion = As<xcb_motion_notify_event_t>(event);
    motion_ = {MouseEvent::Kind::Moved, motion.event_x, motion.event_y, ButtonsOf(motion.state)};
    motionHeld_ = true;
    return;
  }
  ReportMotion(events);
  switch (type) {
    case XCB_MAP_NOTIFY:
      if (As<xcb_map_notify_event_t>(event).window != window_) break;
      mapped_ = true;
      mapPending_ = false;
      startupEndDue_ = !startupToEnd_.empty();
      mapLaunchTime_ = 0;  // the map is done: a later raise is a request of its own
      break;
    case XCB_PROPERTY_NOTIFY: PropertyChanged(As<xcb_property_notify_event_t>(event)); break;
    case XCB_UNMAP_NOTIFY:
      if (As<xcb_unmap_notify_event_t>(event).window == window_) mapped_ = false;
      break;
    case XCB_DESTROY_NOTIFY: destroyed_ = destroyed_ || IsDestructionOf(event); break;
    case XCB_CONFIGURE_NOTIFY: Configured(As<xcb_configure_notify_event_t>(event), events); break;
    case XCB_CLIENT_MESSAGE:
      ClientMessageArrived(As<xcb_client_message_event_t>(event), events);
      break;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: ReportButton(As<xcb_button_press_event_t>(event), events); break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: ReportCrossing(As<xcb_enter_notify_event_t>(event), events); break;
    default: break;
  }
}

void X11Window::ReportMotion(SurfaceEvents& events) {
  if (!motionHeld_) return;
  motionHeld_ = false;
  events.Mouse(motion_);
}

void X11Window::EndBatch(SurfaceEvents& events, bool mayWrite) {
  ReportMotion(events);
  // An activation waits for the window manager to show a window being mapped: mutter stacks a
  // window it shows for a launch of time 0 below the focused one, after whatever activation
  // came before.
  const bool activationDue = activationTime_ != 0 && !mapPending_;
  if (mayWrite && (pingCount_ > 0 || activationDue || startupEndDue_)) {
    for (size_t i = 0; i < pingCount_; ++i) AnswerPing(pings_[i]);
    if (activationDue) AskActivation(std::exchange(activationTime_, 0));
    if (startupEndDue_) EndStartup();
    xcb_flush(xcb_);
  }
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

Colormap X11Window::ColormapFor(const X11Visual& visual) {
  const int screen = DefaultScreen(display_);
  if (visual.IsDefault(display_)) return DefaultColormap(display_, screen);
  ownColormap_ = true;
  return XCreateColormap(display_, RootWindow(display_, screen), visual.Get(), AllocNone);
}

void X11Window::Create(const X11Visual& visual) {
  XSetWindowAttributes attributes{};
  attributes.colormap = colormap_;
  attributes.border_pixel = 0;
  attributes.background_pixmap = None;  // we paint every exposed pixel ourselves
  attributes.bit_gravity = NorthWestGravity;
  attributes.event_mask = ExposureMask | VisibilityChangeMask | StructureNotifyMask |
                          ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          EnterWindowMask | LeaveWindowMask | PropertyChangeMask;
  window_ = XCreateWindow(
      display_, RootWindow(display_, DefaultScreen(display_)), x_, y_, unsigned(width_),
      unsigned(height_), 0, visual.Depth(), InputOutput, visual.Get(),
      CWColormap | CWBorderPixel | CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
  // The root's own configure events tell a new size of the screen (RandR).
  XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask);
}

void X11Window::SetHints(const SurfaceSpec& spec) {
  SetTitle(spec.title);
  SetClass(spec);
  SetSizeHints();
  SetWmHints();
  SetProtocolsAndPid();
  SetMotifHints();
  SetWindowType();
}

void X11Window::SetClass(const SurfaceSpec& spec) {
  std::string name = spec.wmClassName;
  std::string klass = spec.wmClassClass;
  XClassHint hint{name.data(), klass.data()};
  XSetClassHint(display_, window_, &hint);
}

void X11Window::SetSizeHints() {
  XSizeHints hints{};
  hints.flags = USPosition | PPosition | PSize | PWinGravity;
  hints.x = x_;
  hints.y = y_;
  hints.width = width_;
  hints.height = height_;
  // The frame's position is that of the content, as the program gives it.
  hints.win_gravity = StaticGravity;
  if ((flags_ & B_NOT_RESIZABLE) != 0) {
    hints.flags |= PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width_;
    hints.min_height = hints.max_height = height_;
  }
  XSetWMNormalHints(display_, window_, &hints);
}

void X11Window::SetWmHints() {
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(display_, window_, &hints);
}

void X11Window::SetProtocolsAndPid() {
  // WM_DELETE_WINDOW even for a window that cannot be closed: without it a window manager
  // would kill the whole connection on a close request.
  Atom protocols[] = {atoms_.wmDeleteWindow, atoms_.netWmPing};
  XSetWMProtocols(display_, window_, protocols, 2);
  const long pid = long(getpid());
  XChangeProperty(display_, window_, atoms_.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  SetClientMachine();
}

// The host that _NET_WM_PID is a process of.
void X11Window::SetClientMachine() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XChangeProperty(display_, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(host), int(std::strlen(host)));
  }
}

void X11Window::SetMotifHints() {
  const std::array<long, 5> hints = MotifHintsFor(flags_);
  XChangeProperty(display_, window_, atoms_.motifWmHints, atoms_.motifWmHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints.data()), int(hints.size()));
}

void X11Window::SetWindowType() {
  const Atom normal = atoms_.netWmWindowTypeNormal;
  XChangeProperty(display_, window_, atoms_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&normal), 1);
}

void X11Window::Configured(const xcb_configure_notify_event_t& event, SurfaceEvents& events) {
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

void X11Window::PropertyChanged(const xcb_property_notify_event_t& event) {
  if (event.window != window_ || event.atom != atoms_.timestampProbe || !timeAsked_) return;
  timeAsked_ = false;
  // Asked for once the batch is read.
  activationTime_ = ActivationTimeFor(std::exchange(launchTime_, 0), event.time);
}

void X11Window::ReportPosition(int32 x, int32 y, SurfaceEvents& events) {
  // Where the window manager leaves a withdrawn window is no place of the program's.
  if (withdrawn_ || (x == x_ && y == y_)) return;
  x_ = x;
  y_ = y;
  events.MovedTo(x, y);
}

void X11Window::ClientMessageArrived(const xcb_client_message_event_t& event,
                                     SurfaceEvents& events) {
  if (event.type != atoms_.wmProtocols || event.format != 32) return;
  const Atom protocol = Atom(event.data.data32[0]);
  if (protocol == atoms_.wmDeleteWindow) {
    events.CloseRequested();
  } else if (protocol == atoms_.netWmPing && pingCount_ < kPingsAnsweredPerBatch) {
    pings_[pingCount_++] = event;
  }
}

// The answer is the ping itself, sent back to the root window, through XCB: a flood of pings
// costs Xlib no bookkeeping.
void X11Window::AnswerPing(const xcb_client_message_event_t& event) {
  xcb_client_message_event_t answer = event;
  answer.response_type = XCB_CLIENT_MESSAGE;
  answer.window = uint32(DefaultRootWindow(display_));
  xcb_send_event(xcb_, 0, answer.window,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&answer));
}

}  // namespace kestrin
