#include "platform/x11/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/InterfaceDefs.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11EventCast.h"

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
      // Lead bytes up to 0xC3 give code points below 0x100, which fit one Latin-1 byte. For é, the
      // bytes C3 A9 give (3 << 6) | 0x29 = 0xE9.
      latin1 += char(((lead & 0x1F) << 6) | (uint8(utf8[i + 1]) & 0x3F));
      i += 2;
    } else {
      latin1 += '?';
      // Steps over the continuation bytes too, so a longer character gives one '?' and not one for
      // each byte. At least one byte is consumed, so the outer loop advances on malformed input as
      // well.
      for (++i; i < utf8.size() && (uint8(utf8[i]) & 0xC0) == 0x80; ++i) {}
    }
  }
  return latin1;
}

void SetStringProperty(Display* display, Window window, Atom property, Atom type,
                       const std::string& value) {
  // Format 8 counts bytes, so the size goes without a terminating zero, and an empty string sets
  // an empty property.
  XChangeProperty(display, window, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));
}

// The Motif hints' words: which functions and decorations of a frame are meant.
enum : long {
  // The first two are flags of the hints' first word, the kFunc bits belong to the second word and
  // the kDecor bits to the third. The values overlap (kDecorations, kFuncResize and kDecorBorder
  // are all 2), so they must not be mixed.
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
  // Maximizing changes the size, so a window that is not resizable loses it even without
  // B_NOT_ZOOMABLE.
  if (allowed(B_NOT_ZOOMABLE) && allowed(B_NOT_RESIZABLE)) {
    functions |= kFuncMaximize;
    decorations |= kDecorMaximize;
  }
  if (allowed(B_NOT_CLOSABLE)) functions |= kFuncClose;
  // The first word says that the next two are meant; the last two stay zero and unflagged.
  return {kFunctions | kDecorations, functions, decorations, 0, 0};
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
      ownColormap_(!visual.IsDefault(display)),
      colormap_(ColormapFor(visual)),
      window_(Create(visual)),
      activation_(display, window_, atoms_),
      translator_(display, window_, atoms_, *this) {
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
  // The default colormap belongs to the screen and must not be freed.
  if (ownColormap_) XFreeColormap(display_, colormap_);
}

void X11Window::Map(const std::string& startupId) {
  if (!startupId.empty()) {
    SetStringProperty(display_, window_, atoms_.netStartupId, atoms_.utf8String, startupId);
  } else {
    // A spent launch's id would give a later map its old time.
    XDeleteProperty(display_, window_, atoms_.netStartupId);
  }
  activation_.Mapping(startupId);
  if (withdrawn_) ComeBackWhereWithdrawn();
  XMapRaised(display_, window_);
  XFlush(display_);
}

void X11Window::Unmap() {
  XWithdrawWindow(display_, window_, DefaultScreen(display_));
  mapped_ = false;
  activation_.Withdrawn();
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

void X11Window::Raise(const std::string& startupId) { activation_.Raise(startupId); }

void X11Window::SetTitle(const std::string& title) {
  const std::string latin1 = Latin1Of(title);
  for (Atom property : {XA_WM_NAME, XA_WM_ICON_NAME}) {
    SetStringProperty(display_, window_, property, XA_STRING, latin1);
  }
  // These carry the full UTF-8 title; the older pair above serves window managers that do not read
  // them.
  for (Atom property : {atoms_.netWmName, atoms_.netWmIconName}) {
    SetStringProperty(display_, window_, property, atoms_.utf8String, title);
  }
  XFlush(display_);
}

void X11Window::MoveTo(int32 x, int32 y) {
  // Stored first, because SetSizeHints reads these fields and ReportPosition compares against
  // them.
  x_ = x;
  y_ = y;
  SetSizeHints();
  XMoveWindow(display_, window_, x, y);
  XFlush(display_);
}

void X11Window::Resize(int32 width, int32 height) {
  width_ = width;
  height_ = height;
  // The hints go before the request: a window that is not resizable has its old size as both
  // minimum and maximum, and a window manager could hold it to that. Nothing is flushed here, so
  // the request may wait in Xlib's buffer.
  SetSizeHints();
  XResizeWindow(display_, window_, unsigned(width_), unsigned(height_));
}

// Through XCB, as the upload's small images are: the requests of every pulse then cost Xlib no
// bookkeeping of their own.
uint32 X11Window::Copy(const Damage::Copy& copy) {
  const IntRect& s = copy.source;
  // The destination is the source moved by the copy's offset: left 10 with dx -4 lands at 6. The
  // protocol has 16-bit coordinates, so the values must fit. The request is queued, not flushed.
  return xcb_copy_area(xcb_, uint32(window_), uint32(window_), uint32(XGContextFromGC(gc_)),
                       int16(s.left), int16(s.top), int16(s.left + copy.dx), int16(s.top + copy.dy),
                       uint16(s.Width()), uint16(s.Height()))
      .sequence;
}

void X11Window::SetCopyExposures(bool wanted) {
  if (wanted == copyExposures_) return;
  copyExposures_ = wanted;
  const uint32 value = wanted ? 1 : 0;
  // Queued in order with the copies, so it affects those made after it. Xlib's own record of the
  // context is not updated and still has exposures on; asking Xlib to turn them on again would
  // send nothing.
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
  if (translator_.Translate(event, events)) return;
  switch (event.response_type & 0x7F) {
    case XCB_MAP_NOTIFY:
      if (As<xcb_map_notify_event_t>(event).window != window_) break;
      mapped_ = true;
      activation_.Shown();
      break;
    case XCB_PROPERTY_NOTIFY:
      activation_.PropertyChanged(As<xcb_property_notify_event_t>(event));
      break;
    case XCB_UNMAP_NOTIFY:
      if (As<xcb_unmap_notify_event_t>(event).window == window_) mapped_ = false;
      break;
    case XCB_DESTROY_NOTIFY: destroyed_ = destroyed_ || IsDestructionOf(event); break;
    default: break;
  }
}

// The requests owed are sent together, in one flush, once the server takes them.
void X11Window::EndBatch(SurfaceEvents& events, bool mayWrite) {
  translator_.ReportHeldMotion(events);
  if (mayWrite && (translator_.HoldsPings() || activation_.IsOwed())) {
    translator_.AnswerPings();
    activation_.SendOwed();
    xcb_flush(xcb_);
  }
  translator_.EndBatch(events);
}

Colormap X11Window::ColormapFor(const X11Visual& visual) {
  const int screen = DefaultScreen(display_);
  if (!ownColormap_) return DefaultColormap(display_, screen);
  return XCreateColormap(display_, RootWindow(display_, screen), visual.Get(), AllocNone);
}

Window X11Window::Create(const X11Visual& visual) {
  XSetWindowAttributes attributes{};
  attributes.colormap = colormap_;
  attributes.border_pixel = 0;
  attributes.background_pixmap = None;  // we paint every exposed pixel ourselves
  attributes.bit_gravity = NorthWestGravity;
  attributes.event_mask = ExposureMask | VisibilityChangeMask | StructureNotifyMask |
                          ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          EnterWindowMask | LeaveWindowMask | PropertyChangeMask;
  const Window window = XCreateWindow(
      display_, RootWindow(display_, DefaultScreen(display_)), x_, y_, unsigned(width_),
      unsigned(height_), 0, visual.Depth(), InputOutput, visual.Get(),
      CWColormap | CWBorderPixel | CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
  // The root's own configure events tell a new size of the screen (RandR).
  XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask);
  return window;
}

void X11Window::SetHints(const SurfaceSpec& spec) {
  // The hints are set while the window is unmapped, since window managers read them when it is
  // mapped.
  SetTitle(spec.title);
  SetClass(spec);
  SetSizeHints();
  SetWmHints();
  SetProtocolsAndPid();
  SetMotifHints();
  SetWindowType();
}

void X11Window::SetClass(const SurfaceSpec& spec) {
  // XClassHint wants writable strings, and Xlib has taken their bytes by the time the call
  // returns, so local copies are enough.
  std::string name = spec.wmClassName;
  std::string klass = spec.wmClassClass;
  XClassHint hint{name.data(), klass.data()};
  XSetClassHint(display_, window_, &hint);
}

void X11Window::SetSizeHints() {
  XSizeHints hints{};
  // Claiming the position as the user's too makes window managers more willing to keep it than to
  // place the window themselves.
  hints.flags = USPosition | PPosition | PSize | PWinGravity;
  hints.x = x_;
  hints.y = y_;
  hints.width = width_;
  hints.height = height_;
  // The frame's position is that of the content, as the program gives it.
  hints.win_gravity = StaticGravity;
  if ((flags_ & B_NOT_RESIZABLE) != 0) {
    hints.flags |= PMinSize | PMaxSize;
    // An equal minimum and maximum is how a fixed size is told, so this must be set again at each
    // change of size.
    hints.min_width = hints.max_width = width_;
    hints.min_height = hints.max_height = height_;
  }
  XSetWMNormalHints(display_, window_, &hints);
}

void X11Window::SetWmHints() {
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  // Asks the window manager to give the window the keyboard focus itself; WM_TAKE_FOCUS is not
  // among the protocols set below.
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(display_, window_, &hints);
}

void X11Window::SetProtocolsAndPid() {
  // WM_DELETE_WINDOW even for a window that cannot be closed: without it a window manager
  // would kill the whole connection on a close request.
  Atom protocols[] = {atoms_.wmDeleteWindow, atoms_.netWmPing};
  XSetWMProtocols(display_, window_, protocols, 2);
  // Xlib reads format 32 data as an array of long, which is 64 bits wide on 64-bit systems, so a
  // pid_t passed directly would be read past its end.
  const long pid = long(getpid());
  XChangeProperty(display_, window_, atoms_.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  SetClientMachine();
}

// The host that _NET_WM_PID is a process of.
void X11Window::SetClientMachine() {
  // The last byte is held back from gethostname, which need not terminate a name it cuts short. If
  // the call fails, the property is left unset.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XChangeProperty(display_, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(host), int(std::strlen(host)));
  }
}

void X11Window::SetMotifHints() {
  const std::array<long, 5> hints = MotifHintsFor(flags_);
  // The property's type is its own atom, and the count is in longs, not bytes.
  XChangeProperty(display_, window_, atoms_.motifWmHints, atoms_.motifWmHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints.data()), int(hints.size()));
}

void X11Window::SetWindowType() {
  const Atom normal = atoms_.netWmWindowTypeNormal;
  XChangeProperty(display_, window_, atoms_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&normal), 1);
}

// Where the window manager leaves a withdrawn window is no place of the program's.
bool X11Window::Moved(int32 x, int32 y) {
  if (withdrawn_ || (x == x_ && y == y_)) return false;
  x_ = x;
  y_ = y;
  return true;
}

}  // namespace kestrin
