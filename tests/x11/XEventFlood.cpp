// Another client that floods a window with synthetic events as fast as the server takes them:
// exposures, window manager pings, pointer motion and configure notices, in turn.
//
//   x_event_flood DISPLAY WINDOW_ID
//
// Says "flooding" on stdout once the server has taken its first events, then runs until killed.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DISPLAY WINDOW_ID\n", argv[0]);
    return 2;
  }
  Display* x = XOpenDisplay(argv[1]);
  if (x == nullptr) return 1;
  const Window target = Window(std::strtoul(argv[2], nullptr, 0));
  const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
  for (long i = 0;; ++i) {
    XEvent event{};
    switch (i % 4) {
      case 0:
        event.xexpose = {Expose, 0, True, x, target, int(i % 200), int(i % 80), 40, 10, 0};
        break;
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
    XSendEvent(x, target, False, NoEventMask, &event);
    if (i == 256) {
      XSync(x, False);
      std::puts("flooding");
      std::fflush(stdout);
    }
    if (i % 256 == 0) XFlush(x);
  }
}
