// When a program's first frame reaches the screen, for bench/footprint: waits on $DISPLAY for a
// top-level window of the given WM_CLASS instance name to be viewable with anything but black in
// it, then prints the wall-clock time in milliseconds since the epoch and ends with 0 (or with 1
// after TIMEOUT_MS). Prints "ready" once connected, so the caller can start the program after.
//
//   first-frame kestrin 10000
//
// The pixels are read back with XGetImage every 2 ms: there is no event for a client's drawing.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
struct XFreer {
  void operator()(void* data) const { XFree(data); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;
using ImageHandle = std::unique_ptr<XImage, ImageDestroyer>;

bool HasClass(Display* display, Window window, const std::string& instance) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return false;
  const std::unique_ptr<char, XFreer> name(hint.res_name);
  const std::unique_ptr<char, XFreer> className(hint.res_class);
  return name != nullptr && instance == name.get();
}

// Errors of windows that vanish between listing and reading are expected, and not fatal.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

bool ShowsSomething(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 ||
      attributes.map_state != IsViewable) {
    return false;
  }
  const ImageHandle image(
      XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap));
  if (image == nullptr) return false;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      if ((XGetPixel(image.get(), x, y) & 0xFFFFFFu) != 0) return true;
    }
  }
  return false;
}

bool FrameOnScreen(Display* display, const std::string& instance) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
    return false;
  const std::unique_ptr<Window, XFreer> owned(children);
  for (unsigned int i = 0; i < count; ++i) {
    if (HasClass(display, children[i], instance) && ShowsSomething(display, children[i]))
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WM_CLASS_INSTANCE TIMEOUT_MS\n", argv[0]);
    return 2;
  }
  const std::string instance = argv[1];
  const auto timeout = std::chrono::milliseconds(std::atol(argv[2]));
  const DisplayHandle display(XOpenDisplay(nullptr));
  if (display == nullptr) {
    std::fprintf(stderr, "first-frame: cannot open display %s\n", XDisplayName(nullptr));
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  std::printf("ready\n");
  std::fflush(stdout);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (FrameOnScreen(display.get(), instance)) {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      std::printf("%lld\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::fprintf(stderr, "first-frame: no %s window with content after %lld ms\n", argv[1],
               static_cast<long long>(timeout.count()));
  return 1;
}
