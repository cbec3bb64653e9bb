// The X11 display: one connection per window, used only by that window's thread (and by the
// thread that builds the window before it is shown), so each window thread polls just its own
// descriptor and no two threads ever share Xlib state.

#include "platform/x11/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/InterfaceDefs.h"
#include "platform/private/DisplayBackend.h"

namespace kestrin {

namespace {

// libXext keeps its per-display records of an extension (MIT-SHM here) in lists shared by all
// connections, created lazily and read without a lock on their fast path. Each window thread has
// a connection of its own, so everything that may reach those lists (opening and closing a
// connection, MIT-SHM requests, and reading events, which converts MIT-SHM's completion events)
// takes this lock. The sections are short and the windows few.
std::recursive_mutex gExtensionLock;
using ExtensionGuard = std::lock_guard<std::recursive_mutex>;

std::atomic<bool> gSharedMemoryAllowed{true};
std::atomic<bool> gLastUsedSharedMemory{false};
std::atomic<bool> gConnectionLost{false};

// Errors of one checked request are caught on the thread that waits for them; any other error
// (a request about a window that is already gone) is of no consequence and ignored.
thread_local bool tTrapErrors = false;
thread_local int tTrappedError = 0;

int OnXError(Display*, XErrorEvent* error) {
  if (tTrapErrors) tTrappedError = error->error_code;
  return 0;
}

[[noreturn]] int OnXIOError(Display* display) {
  if (!gConnectionLost.exchange(true)) {
    std::fprintf(stderr, "%s: lost the connection to X display %s\n", program_invocation_short_name,
                 DisplayString(display));
  }
  // Other threads are still running: ending at once is the only safe way out of here.
  _exit(1);
}

void InitialiseXlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
  });
}

[[noreturn]] void FailToOpen() {
  const char* name = XDisplayName(nullptr);
  if (name == nullptr || name[0] == '\0') {
    std::fprintf(stderr, "%s: cannot open display (DISPLAY is not set)\n",
                 program_invocation_short_name);
  } else {
    std::fprintf(stderr, "%s: cannot open display \"%s\"\n", program_invocation_short_name, name);
  }
  std::exit(1);
}

Display* OpenConnection() {
  InitialiseXlib();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) FailToOpen();
  return display;
}

// A TrueColor visual: the screen's default when it is one, else the deepest the screen has.
bool FindTrueColor(Display* display, XVisualInfo* found) {
  const int screen = DefaultScreen(display);
  XVisualInfo wanted{};
  wanted.screen = screen;
  wanted.visualid = XVisualIDFromVisual(DefaultVisual(display, screen));
  int count = 0;
  XVisualInfo* infos = XGetVisualInfo(display, VisualScreenMask | VisualIDMask, &wanted, &count);
  bool ok = false;
  if (infos != nullptr && count > 0 && infos[0].c_class == TrueColor) {
    *found = infos[0];
    ok = true;
  }
  if (infos != nullptr) XFree(infos);
  if (ok) return true;
  wanted.c_class = TrueColor;
  infos = XGetVisualInfo(display, VisualScreenMask | VisualClassMask, &wanted, &count);
  for (int i = 0; i < count; ++i) {
    if (!ok || infos[i].depth > found->depth) {
      *found = infos[i];
      ok = true;
    }
  }
  if (infos != nullptr) XFree(infos);
  return ok;
}

[[noreturn]] void FailNoTrueColor(Display* display) {
  std::fprintf(stderr, "%s: X display %s has no TrueColor visual\n", program_invocation_short_name,
               DisplayString(display));
  std::exit(1);
}

// How 0x00RRGGBB words become the screen's pixels: a lookup per channel into the visual's masks.
class PixelFormat {
 public:
  PixelFormat(const XVisualInfo& visual, int bitsPerPixel, int byteOrder)
      : bitsPerPixel_(bitsPerPixel), byteOrder_(byteOrder) {
    FillChannel(red_, visual.red_mask);
    FillChannel(green_, visual.green_mask);
    FillChannel(blue_, visual.blue_mask);
    direct_ = bitsPerPixel == 32 && visual.red_mask == 0xff0000 && visual.green_mask == 0xff00 &&
              visual.blue_mask == 0xff && byteOrder == LSBFirst &&
              std::endian::native == std::endian::little;
  }

  // The store's words are the screen's pixels as they are.
  bool IsDirect() const { return direct_; }

  void Convert(const uint32* from, uint8* to, int32 count) const {
    const int bytes = bitsPerPixel_ / 8;
    for (int32 i = 0; i < count; ++i, to += bytes) {
      const uint32 word = from[i];
      const uint32 pixel =
          red_[(word >> 16) & 0xff] | green_[(word >> 8) & 0xff] | blue_[word & 0xff];
      for (int b = 0; b < bytes; ++b) {
        const int shift = byteOrder_ == LSBFirst ? 8 * b : 8 * (bytes - 1 - b);
        to[b] = uint8(pixel >> shift);
      }
    }
  }
  int BytesPerPixel() const { return bitsPerPixel_ / 8; }

 private:
  static void FillChannel(std::array<uint32, 256>& table, unsigned long mask) {
    const int shift = mask == 0 ? 0 : std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const uint32 top = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
    for (uint32 v = 0; v < 256; ++v) {
      table[v] = uint32((uint64(v) * top + 127) / 255) << shift;
    }
  }

  int bitsPerPixel_;
  int byteOrder_;
  bool direct_ = false;
  std::array<uint32, 256> red_{};
  std::array<uint32, 256> green_{};
  std::array<uint32, 256> blue_{};
};

int BitsPerPixelOfDepth(Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bits = 32;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  return bits;
}

struct Atoms {
  Atom wmProtocols, wmDeleteWindow, netWmPing, netWmName, netWmIconName, utf8String, netWmPid,
      motifWmHints, netWmWindowType, netWmWindowTypeNormal, netActiveWindow;

  explicit Atoms(Display* display) {
    const char* names[] = {"WM_PROTOCOLS",        "WM_DELETE_WINDOW",
                           "_NET_WM_PING",        "_NET_WM_NAME",
                           "_NET_WM_ICON_NAME",   "UTF8_STRING",
                           "_NET_WM_PID",         "_MOTIF_WM_HINTS",
                           "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                           "_NET_ACTIVE_WINDOW"};
    Atom atoms[std::size(names)];
    XInternAtoms(display, const_cast<char**>(names), int(std::size(names)), False, atoms);
    wmProtocols = atoms[0];
    wmDeleteWindow = atoms[1];
    netWmPing = atoms[2];
    netWmName = atoms[3];
    netWmIconName = atoms[4];
    utf8String = atoms[5];
    netWmPid = atoms[6];
    motifWmHints = atoms[7];
    netWmWindowType = atoms[8];
    netWmWindowTypeNormal = atoms[9];
    netActiveWindow = atoms[10];
  }
};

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

// The pixels that reach the server: an XImage over shared memory where the server takes it,
// over our own memory otherwise. Where the screen's format is the store's, the image's memory
// is the store itself.
class Upload {
 public:
  Upload(Display* display, const XVisualInfo& visual, const PixelFormat& format, int32 width,
         int32 height)
      : display_(display), format_(format), width_(width), height_(height) {
    if (gSharedMemoryAllowed.load() && XShmQueryExtension(display)) {
      shared_ = AttachShared(visual);
    }
    if (!shared_) CreatePlain(visual);
    if (format_.IsDirect()) {
      store_ = {reinterpret_cast<uint32*>(image_->data), width_, height_,
                image_->bytes_per_line / 4};
    } else {
      ownStore_.assign(size_t(width_) * size_t(height_), 0);
      store_ = {ownStore_.data(), width_, height_, width_};
    }
  }

  ~Upload() {
    if (shared_) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
    }
    image_->data = nullptr;  // the memory is ours, not Xlib's to free
    XDestroyImage(image_);
    if (shared_) shmdt(segment_.shmaddr);
  }

  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  PixelStore Store() const { return store_; }
  bool IsShared() const { return shared_; }
  // Shared-memory uploads the server has not yet confirmed reading.
  bool IsBusy() const { return pending_ > 0; }
  void Completed() {
    if (pending_ > 0) --pending_;
  }

  void Send(Drawable window, GC gc, const IntRect& area) {
    const IntRect r = area & IntRect{0, 0, width_, height_};
    if (r.IsEmpty()) return;
    if (!format_.IsDirect()) ConvertToImage(r);
    if (shared_ && IsLarge(r)) {
      // Completion events tell when the server has read the segment, so that the next turn does
      // not change pixels it is still reading.
      XShmPutImage(display_, window, gc, image_, r.left, r.top, r.left, r.top, unsigned(r.Width()),
                   unsigned(r.Height()), True);
      ++pending_;
    } else {
      XPutImage(display_, window, gc, image_, r.left, r.top, r.left, r.top, unsigned(r.Width()),
                unsigned(r.Height()));
    }
  }

 private:
  // A small area (a graph's new column) costs less through the socket than the shared segment
  // does: its completion event would wake the window thread a second time every pulse.
  static bool IsLarge(const IntRect& area) {
    constexpr int64 kSmallestSharedUpload = 16 * 1024;  // pixels
    return int64(area.Width()) * area.Height() >= kSmallestSharedUpload;
  }

  bool AttachShared(const XVisualInfo& visual) {
    image_ = XShmCreateImage(display_, visual.visual, unsigned(visual.depth), ZPixmap, nullptr,
                             &segment_, unsigned(width_), unsigned(height_));
    if (image_ == nullptr) return false;
    const size_t bytes = size_t(image_->bytes_per_line) * size_t(height_);
    segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment_.shmid < 0) return DropSharedImage();
    segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    // Marked for removal while we are still its only user: however the process ends, the
    // segment goes with its last user and none is left behind. Linux lets the server attach
    // to a segment so marked.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) return DropSharedImage();
    image_->data = segment_.shmaddr;
    segment_.readOnly = False;
    // The attach fails where the server cannot reach our memory (a remote display): check it.
    tTrapErrors = true;
    tTrappedError = 0;
    const Bool attached = XShmAttach(display_, &segment_);
    XSync(display_, False);
    tTrapErrors = false;
    if (!attached || tTrappedError != 0) {
      shmdt(segment_.shmaddr);
      return DropSharedImage();
    }
    std::memset(image_->data, 0, bytes);
    return true;
  }

  bool DropSharedImage() {
    if (image_ != nullptr) {
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    return false;
  }

  void CreatePlain(const XVisualInfo& visual) {
    const int bytesPerLine = ((width_ * format_.BytesPerPixel()) + 3) & ~3;
    plain_.assign(size_t(bytesPerLine) * size_t(height_), 0);
    image_ = XCreateImage(display_, visual.visual, unsigned(visual.depth), ZPixmap, 0,
                          reinterpret_cast<char*>(plain_.data()), unsigned(width_),
                          unsigned(height_), 32, bytesPerLine);
  }

  void ConvertToImage(const IntRect& r) {
    const int bytes = format_.BytesPerPixel();
    for (int32 y = r.top; y < r.bottom; ++y) {
      auto* to = reinterpret_cast<uint8*>(image_->data) + ptrdiff_t(y) * image_->bytes_per_line +
                 r.left * bytes;
      format_.Convert(store_.Row(y) + r.left, to, r.Width());
    }
  }

  Display* display_;
  const PixelFormat& format_;
  int32 width_;
  int32 height_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool shared_ = false;
  int pending_ = 0;
  std::vector<uint8> plain_;
  std::vector<uint32> ownStore_;
  PixelStore store_;
};

// Copies replayed on the server, remembered until the server has caught up with them: a
// GraphicsExpose of one copy names pixels that later copies may already have moved on.
class CopyHistory {
 public:
  void Issued(unsigned long serial, const Damage::Copy& copy) {
    if (count_ == kSize) {
      forgottenUpTo_ = entries_[first_].serial;
      first_ = (first_ + 1) % kSize;
      --count_;
    }
    entries_[(first_ + count_) % kSize] = Entry{serial, copy};
    ++count_;
  }
  // The server has processed every request up to this serial.
  void CaughtUp(unsigned long serial) {
    while (count_ > 0 && entries_[first_].serial <= serial) {
      first_ = (first_ + 1) % kSize;
      --count_;
    }
  }
  // Where the pixels lost by the request with `serial` are now, after the later copies.
  // False when that is no longer known.
  bool Follow(unsigned long serial, PixelRegion& lost) const {
    if (forgottenUpTo_ > serial) return false;
    for (size_t i = 0; i < count_; ++i) {
      const Entry& entry = entries_[(first_ + i) % kSize];
      if (entry.serial > serial) {
        lost.IncludeMovedPart(entry.copy.source, entry.copy.dx, entry.copy.dy);
      }
    }
    return true;
  }

 private:
  struct Entry {
    unsigned long serial;
    Damage::Copy copy;
  };
  static constexpr size_t kSize = 16;
  std::array<Entry, kSize> entries_{};
  size_t first_ = 0;
  size_t count_ = 0;
  unsigned long forgottenUpTo_ = 0;
};

class X11Surface final : public DisplaySurface {
 public:
  explicit X11Surface(const SurfaceSpec& spec)
      : display_(OpenConnection()),
        atoms_(display_),
        visual_(ChooseVisual(display_)),
        format_(visual_, BitsPerPixelOfDepth(display_, visual_.depth), ImageByteOrder(display_)),
        flags_(spec.flags),
        width_(std::max(spec.width, 1)),
        height_(std::max(spec.height, 1)) {
    shmEvent_ = XShmQueryExtension(display_) ? XShmGetEventBase(display_) + ShmCompletion : -1;
    CreateWindow(spec);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSetGraphicsExposures(display_, gc_, True);
    upload_ = std::make_unique<Upload>(display_, visual_, format_, width_, height_);
    gLastUsedSharedMemory.store(upload_->IsShared());
    XFlush(display_);
  }

  ~X11Surface() override {
    ExtensionGuard guard(gExtensionLock);
    upload_.reset();
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    if (ownColormap_) XFreeColormap(display_, colormap_);
    XCloseDisplay(display_);
  }

  int EventDescriptor() const override { return ConnectionNumber(display_); }

  bool HasQueuedEvents() override { return XEventsQueued(display_, QueuedAlready) > 0; }

  void ReadEvents(SurfaceEvents& events) override {
    ExtensionGuard guard(gExtensionLock);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      history_.CaughtUp(event.xany.serial);
      Handle(event, events);
    }
  }

  void PrepareStore() override {
    ExtensionGuard guard(gExtensionLock);
    while (upload_->IsBusy()) {
      XEvent event;
      XIfEvent(display_, &event, &IsCompletionOf, reinterpret_cast<XPointer>(this));
      upload_->Completed();
    }
  }

  PixelStore Store() override { return upload_->Store(); }

  void Sync() override {
    ExtensionGuard guard(gExtensionLock);
    XSync(display_, False);
  }

  void Resize(int32 width, int32 height) override {
    ExtensionGuard guard(gExtensionLock);
    PrepareStore();
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    upload_.reset();
    upload_ = std::make_unique<Upload>(display_, visual_, format_, width_, height_);
    SetSizeHints(XSizeHintsPosition());
    XResizeWindow(display_, window_, unsigned(width_), unsigned(height_));
  }

  void Present(const Damage& damage) override {
    ExtensionGuard guard(gExtensionLock);
    if (!viewable_) return;  // an Expose follows the next map and brings it all back
    for (const Damage::Copy* copy = damage.CopiesBegin(); copy != damage.CopiesEnd(); ++copy) {
      const IntRect& s = copy->source;
      history_.Issued(NextRequest(display_), *copy);
      XCopyArea(display_, window_, window_, gc_, s.left, s.top, unsigned(s.Width()),
                unsigned(s.Height()), s.left + copy->dx, s.top + copy->dy);
    }
    for (const IntRect& area : damage.Dirty()) upload_->Send(window_, gc_, area);
    XFlush(display_);
  }

  void Map() override {
    ExtensionGuard guard(gExtensionLock);
    XMapRaised(display_, window_);
    XFlush(display_);
  }

  void Unmap() override {
    ExtensionGuard guard(gExtensionLock);
    XWithdrawWindow(display_, window_, DefaultScreen(display_));
    viewable_ = false;
    XFlush(display_);
  }

  void Raise() override {
    ExtensionGuard guard(gExtensionLock);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = atoms_.netActiveWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // a request from an application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(display_, window_);
    XFlush(display_);
  }

  void SetTitle(const std::string& title) override {
    ExtensionGuard guard(gExtensionLock);
    const std::string latin1 = Latin1Of(title);
    for (Atom property : {XA_WM_NAME, XA_WM_ICON_NAME}) {
      XChangeProperty(display_, window_, property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    }
    for (Atom property : {atoms_.netWmName, atoms_.netWmIconName}) {
      XChangeProperty(display_, window_, property, atoms_.utf8String, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    }
    XFlush(display_);
  }

  void MoveTo(int32 x, int32 y) override {
    ExtensionGuard guard(gExtensionLock);
    x_ = x;
    y_ = y;
    SetSizeHints(XSizeHintsPosition());
    XMoveWindow(display_, window_, x, y);
    XFlush(display_);
  }

 private:
  static XVisualInfo ChooseVisual(Display* display) {
    XVisualInfo visual{};
    if (!FindTrueColor(display, &visual)) FailNoTrueColor(display);
    return visual;
  }

  static Bool IsCompletionOf(Display*, XEvent* event, XPointer self) {
    return event->type == reinterpret_cast<X11Surface*>(self)->shmEvent_;
  }

  static constexpr long XSizeHintsPosition() { return USPosition | PPosition; }

  void CreateWindow(const SurfaceSpec& spec) {
    x_ = spec.x;
    y_ = spec.y;
    const int screen = DefaultScreen(display_);
    const Window root = RootWindow(display_, screen);
    if (visual_.visual == DefaultVisual(display_, screen)) {
      colormap_ = DefaultColormap(display_, screen);
    } else {
      colormap_ = XCreateColormap(display_, root, visual_.visual, AllocNone);
      ownColormap_ = true;
    }
    XSetWindowAttributes attributes{};
    attributes.colormap = colormap_;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;  // we paint every exposed pixel ourselves
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask;
    window_ = XCreateWindow(display_, root, x_, y_, unsigned(width_), unsigned(height_), 0,
                            visual_.depth, InputOutput, visual_.visual,
                            CWColormap | CWBorderPixel | CWBackPixmap | CWBitGravity | CWEventMask,
                            &attributes);
    SetTitle(spec.title);
    SetClass(spec);
    SetSizeHints(XSizeHintsPosition());
    SetWmHints();
    SetProtocolsAndPid();
    SetMotifHints();
    const Atom normal = atoms_.netWmWindowTypeNormal;
    XChangeProperty(display_, window_, atoms_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&normal), 1);
  }

  void SetClass(const SurfaceSpec& spec) {
    std::string name = spec.wmClassName;
    std::string klass = spec.wmClassClass;
    XClassHint hint{name.data(), klass.data()};
    XSetClassHint(display_, window_, &hint);
  }

  void SetSizeHints(long positionFlags) {
    XSizeHints hints{};
    hints.flags = positionFlags | PSize | PWinGravity;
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

  void SetWmHints() {
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display_, window_, &hints);
  }

  void SetProtocolsAndPid() {
    // WM_DELETE_WINDOW even for a window that cannot be closed: without it a window manager
    // would kill the whole connection on a close request.
    Atom protocols[] = {atoms_.wmDeleteWindow, atoms_.netWmPing};
    XSetWMProtocols(display_, window_, protocols, 2);
    const long pid = long(getpid());
    XChangeProperty(display_, window_, atoms_.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
      XChangeProperty(display_, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(host), int(std::strlen(host)));
    }
  }

  // The Motif hints that window managers read for which buttons and functions a frame offers.
  void SetMotifHints() {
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
    const auto allowed = [this](uint32 flag) { return (flags_ & flag) == 0; };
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
    const long hints[5] = {kFunctions | kDecorations, functions, decorations, 0, 0};
    XChangeProperty(display_, window_, atoms_.motifWmHints, atoms_.motifWmHints, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
  }

  static uint32 ButtonsOf(unsigned int state) {
    uint32 buttons = 0;
    if ((state & Button1Mask) != 0) buttons |= B_PRIMARY_MOUSE_BUTTON;
    if ((state & Button3Mask) != 0) buttons |= B_SECONDARY_MOUSE_BUTTON;
    if ((state & Button2Mask) != 0) buttons |= B_TERTIARY_MOUSE_BUTTON;
    return buttons;
  }

  static uint32 ButtonOf(unsigned int button) {
    switch (button) {
      case Button1: return B_PRIMARY_MOUSE_BUTTON;
      case Button3: return B_SECONDARY_MOUSE_BUTTON;
      case Button2: return B_TERTIARY_MOUSE_BUTTON;
      default: return 0;  // wheel steps and extra buttons
    }
  }

  void Handle(XEvent& event, SurfaceEvents& events) {
    switch (event.type) {
      case Expose:
        Lost(event.xexpose.serial, event.xexpose.x, event.xexpose.y, event.xexpose.width,
             event.xexpose.height, events);
        break;
      case GraphicsExpose:
        Lost(event.xgraphicsexpose.serial, event.xgraphicsexpose.x, event.xgraphicsexpose.y,
             event.xgraphicsexpose.width, event.xgraphicsexpose.height, events);
        break;
      case MapNotify: viewable_ = true; break;
      case UnmapNotify: viewable_ = false; break;
      case ConfigureNotify: Configured(event.xconfigure, events); break;
      case ClientMessage: ClientMessageArrived(event.xclient, events); break;
      case ButtonPress:
      case ButtonRelease: {
        const uint32 button = ButtonOf(event.xbutton.button);
        if (button == 0) break;
        const uint32 before = ButtonsOf(event.xbutton.state);
        const bool down = event.type == ButtonPress;
        events.Mouse({down ? MouseEvent::Kind::Down : MouseEvent::Kind::Up, event.xbutton.x,
                      event.xbutton.y, down ? (before | button) : (before & ~button)});
        break;
      }
      case MotionNotify:
        events.Mouse({MouseEvent::Kind::Moved, event.xmotion.x, event.xmotion.y,
                      ButtonsOf(event.xmotion.state)});
        break;
      case EnterNotify:
        events.Mouse({MouseEvent::Kind::Moved, event.xcrossing.x, event.xcrossing.y,
                      ButtonsOf(event.xcrossing.state)});
        break;
      case LeaveNotify:
        if (event.xcrossing.mode == NotifyNormal) {
          events.Mouse({MouseEvent::Kind::Exited, event.xcrossing.x, event.xcrossing.y,
                        ButtonsOf(event.xcrossing.state)});
        }
        break;
      default:
        if (event.type == shmEvent_) upload_->Completed();
        break;
    }
  }

  static IntRect LostArea(int x, int y, int width, int height) {
    return {int32(x), int32(y), int32(x + width), int32(y + height)};
  }

  // Pixels the server lost (an exposure, or a copy from where nothing was to be had) when it
  // had carried out our requests up to `serial`. Copies we sent after that have moved the loss
  // along with them.
  void Lost(unsigned long serial, int x, int y, int width, int height, SurfaceEvents& events) {
    PixelRegion lost;
    lost.Include(LostArea(x, y, width, height));
    if (!history_.Follow(serial, lost)) {
      lost.Clear();
      lost.Include({0, 0, width_, height_});
    }
    for (const IntRect& area : lost) events.ScreenLost(area);
  }

  void Configured(const XConfigureEvent& event, SurfaceEvents& events) {
    if (event.window != window_) return;
    int x = event.x;
    int y = event.y;
    if (!event.send_event) {
      // A real event is relative to the parent, which a window manager may have put around us.
      Window child;
      XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    }
    if (x != x_ || y != y_) {
      x_ = x;
      y_ = y;
      events.MovedTo(x, y);
    }
  }

  void ClientMessageArrived(XClientMessageEvent& event, SurfaceEvents& events) {
    if (event.message_type != atoms_.wmProtocols || event.format != 32) return;
    const Atom protocol = Atom(event.data.l[0]);
    if (protocol == atoms_.wmDeleteWindow) {
      events.CloseRequested();
    } else if (protocol == atoms_.netWmPing) {
      event.window = DefaultRootWindow(display_);
      XSendEvent(display_, event.window, False, SubstructureRedirectMask | SubstructureNotifyMask,
                 reinterpret_cast<XEvent*>(&event));
    }
  }

  Display* display_;
  Atoms atoms_;
  XVisualInfo visual_;
  PixelFormat format_;
  uint32 flags_;
  int32 x_ = 0;
  int32 y_ = 0;
  int32 width_;
  int32 height_;
  Window window_ = 0;
  Colormap colormap_ = 0;
  bool ownColormap_ = false;
  GC gc_ = nullptr;
  int shmEvent_ = -1;
  bool viewable_ = false;
  std::unique_ptr<Upload> upload_;
  CopyHistory history_;
};

class X11Backend final : public DisplayBackend {
 public:
  std::unique_ptr<DisplaySurface> CreateSurface(const SurfaceSpec& spec) override {
    ExtensionGuard guard(gExtensionLock);
    return std::make_unique<X11Surface>(spec);
  }
  bool ThreadedWindows() const override { return true; }
  bool JoinsSingleInstance() const override { return true; }
};

}  // namespace

std::unique_ptr<DisplayBackend> OpenX11Display() {
  // Checked once here, so that a missing display or an unusable screen is reported at start-up
  // rather than by the first window's thread.
  ExtensionGuard guard(gExtensionLock);
  Display* display = OpenConnection();
  XVisualInfo visual{};
  if (!FindTrueColor(display, &visual)) FailNoTrueColor(display);
  // Asked here, on one thread, so that libXext makes its MIT-SHM records before any window
  // thread can race to make them.
  XShmQueryExtension(display);
  XCloseDisplay(display);
  return std::make_unique<X11Backend>();
}

void AllowX11SharedMemory(bool allowed) { gSharedMemoryAllowed.store(allowed); }

bool LastX11WindowUsesSharedMemory() { return gLastUsedSharedMemory.load(); }

}  // namespace kestrin
