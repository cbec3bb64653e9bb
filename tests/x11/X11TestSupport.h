#pragma once
// A test's own look at the X server: a second connection that watches windows map, reads their
// properties and pixels, and drives input through XTest.

// GoogleTest first: Xlib's None macro would clobber a name of its own.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <poll.h>

#include <bit>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Rect.h"
#include "platform/SupportDefs.h"
#include "tests/support/Patience.h"
#include "tests/x11/XvfbServer.h"

namespace kestrin::test {

class XClient {
 public:
  explicit XClient(const std::string& displayName) {
    XInitThreads();
    display_ = XOpenDisplay(displayName.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open " + displayName);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~XClient() { XCloseDisplay(display_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  Display* Get() const { return display_; }
  Atom Intern(const char* name) const { return XInternAtom(display_, name, False); }

  bool NextEvent(XEvent* event) {
    while (XPending(display_) == 0) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&fd, 1, kPatienceMs) <= 0) return false;
    }
    XNextEvent(display_, event);
    return true;
  }

  // Polls, with what the server shows brought up to date each time, until the condition holds;
  // false if it never does.
  bool WaitFor(const std::function<bool()>& condition, int patienceMs = kPatienceMs) {
    for (int waited = 0; waited < patienceMs; waited += 20) {
      XSync(display_, False);
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The first top-level window that maps with this WM_NAME (from now on).
  Window WaitForMap(const std::string& title) {
    XEvent event;
    while (NextEvent(&event)) {
      if (event.type == MapNotify && TextProperty(event.xmap.window, XA_WM_NAME) == title) {
        return event.xmap.window;
      }
    }
    ADD_FAILURE() << "no window \"" << title << "\" mapped";
    return None;
  }

  std::string TextProperty(Window window, Atom property) const {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, window, property, 0, 4096, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 8) {
      text.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return text;
  }

  std::vector<long> LongsProperty(Window window, Atom property) const {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_, window, property, 0, 64, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      const auto* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return values;
  }

  // The window's pixels as 0x00RRGGBB, each channel scaled from the visual's precision.
  std::vector<uint32> ReadPixels(Window window, int width, int height) const {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window, &attributes);
    XImage* image =
        XGetImage(display_, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    std::vector<uint32> pixels;
    if (image == nullptr) return pixels;
    const Visual* visual = attributes.visual;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        pixels.push_back((Channel(pixel, visual->red_mask) << 16) |
                         (Channel(pixel, visual->green_mask) << 8) |
                         Channel(pixel, visual->blue_mask));
      }
    }
    XDestroyImage(image);
    return pixels;
  }

  // The window's place and size on the screen, in the screen's pixels.
  BRect ScreenFrame(Window window) const {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return BRect(float(x), float(y), float(x + attributes.width - 1),
                 float(y + attributes.height - 1));
  }

  // What the desktop's resource database says (xrdb's RESOURCE_MANAGER on the root window).
  void SetRootResources(const char* resources) {
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources),
                    int(std::char_traits<char>::length(resources)));
    XSync(display_, False);
  }

  // How far a channel read back may be from what was drawn on this window's screen.
  int Tolerance(Window window) const {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window, &attributes);
    const int bits = std::min({std::popcount(attributes.visual->red_mask),
                               std::popcount(attributes.visual->green_mask),
                               std::popcount(attributes.visual->blue_mask)});
    return bits >= 8 ? 0 : (255 / ((1 << bits) - 1)) / 2 + 1;
  }

  void SendDeleteWindow(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Intern("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(Intern("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
  }

 private:
  static uint32 Channel(unsigned long pixel, unsigned long mask) {
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    return uint32((((pixel & mask) >> shift) * 255 + top / 2) / top);
  }

  Display* display_;
};

// The screen's pixels that a rectangle of logical pixels covers at that scale.
inline BRect DevicePixels(BRect logical, int32 scale) {
  return BRect(logical.left * float(scale), logical.top * float(scale),
               (logical.right + 1) * float(scale) - 1, (logical.bottom + 1) * float(scale) - 1);
}

// System V shared-memory segments made by a process (their creator pid), attached or not: what
// the X11 backend's shared pixel stores leave behind when they are not removed.
inline int SharedMemorySegmentsOf(pid_t pid) {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // header
  int segments = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key, id, perms, size, creator;
    if (fields >> key >> id >> perms >> size >> creator && creator == pid) ++segments;
  }
  return segments;
}

// A System V shared-memory segment as the kernel lists it: its id, its permission bits and the
// user who owns it.
struct SharedSegmentEntry {
  int id = -1;
  unsigned mode = 0;
  uid_t owner = 0;
};

// Those made by a process (their creator pid); the table gives the permissions in octal.
inline std::vector<SharedSegmentEntry> SharedSegmentsMadeBy(pid_t pid) {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // header
  std::vector<SharedSegmentEntry> segments;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key, size, creator, lastUser, attached;
    SharedSegmentEntry entry;
    fields >> key >> entry.id >> std::oct >> entry.mode >> std::dec >> size >> creator >>
        lastUser >> attached >> entry.owner;
    if (fields && creator == pid) segments.push_back(entry);
  }
  return segments;
}

}  // namespace kestrin::test
