// Another client that floods a window with synthetic events as fast as the server takes them:
// exposures, window manager pings, pointer motion and configure notices, in turn; or, given
// "exposures", only exposures, of 100x100 areas strewn over the window and past its edges, sent
// a thousand at a time.
//
//   x_event_flood DISPLAY WINDOW_ID [exposures]
//
// Says "flooding" on stdout once the server has taken its first events, then runs until killed.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

XEvent Exposure(Display* x, Window target, int left, int top, int width, int height) {
  XEvent event{};
  event.xexpose = {Expose, 0, True, x, target, left, top, width, height, 0};
  return event;
}

// Any of the four kinds, by turn.
XEvent Mixed(Display* x, Window target, long i, Atom protocols, Atom ping) {
  XEvent event{};
  switch (i % 4) {
    case 0: return Exposure(x, target, int(i % 200), int(i % 80), 40, 10);
    case 1:
      event.xclient.type = ClientMessage;
      event.xclient.window = target;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = long(ping);
      event.xclient.data.l[1] = i;
      event.xclient.data.l[2] = long(target);
      break;
    case 2:
      event.xmotion.type = MotionNotify;
      event.xmotion.window = target;
      event.xmotion.x = int(i % 300);
      event.xmotion.y = int(i % 100);
      break;
    default:
      event.xconfigure.type = ConfigureNotify;
      event.xconfigure.event = event.xconfigure.window = target;
      event.xconfigure.x = 50;
      event.xconfigure.y = 50;
      event.xconfigure.width = 300;
      event.xconfigure.height = 100;
      break;
  }
  return event;
}

}  // namespace

int main(int argc, char** argv) {
  const bool exposuresOnly = argc == 4 && std::strcmp(argv[3], "exposures") == 0;
  if (argc != 3 && !exposuresOnly) {
    std::fprintf(stderr, "usage: %s DISPLAY WINDOW_ID [exposures]\n", argv[0]);
    return 2;
  }
  Display* x = XOpenDisplay(argv[1]);
  if (x == nullptr) return 1;
  const Window target = Window(std::strtoul(argv[2], nullptr, 0));
  const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
  const long batch = exposuresOnly ? 1000 : 256;
  for (long i = 0;; ++i) {
    XEvent event = exposuresOnly
                       ? Exposure(x, target, int(i * 37 % 700), int(i * 13 % 160), 100, 100)
                       : Mixed(x, target, i, protocols, ping);
    XSendEvent(x, target, False, NoEventMask, &event);
    if (i == batch) {
      XSync(x, False);
      std::puts("flooding");
      std::fflush(stdout);
    }
    if (i % batch == 0) XFlush(x);
  }
}
