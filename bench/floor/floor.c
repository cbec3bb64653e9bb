/* The least a memory graph's window can cost on X, to measure Kestrin against: a bare Xlib
 * window of 600 x 128 that ten times a second reads /proc/meminfo, scrolls its picture one
 * column to the left by a server-side copy and sends the new column. No toolkit, no backing
 * store, no labels; an exposure is answered by painting the background, nothing more.
 *
 *   cc -O2 -o floor bench/floor/floor.c -lX11
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "floor-common.h"

enum { kWidth = 600, kHeight = 128, kPeriodNs = 100000000 };

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "floor: cannot open display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100, kWidth,
                                            kHeight, 0, 0, WhitePixel(display, screen));
  XClassHint hint = {"floor", "Floor"};
  XSetClassHint(display, window, &hint);
  XStoreName(display, window, "floor");
  XSelectInput(display, window, ExposureMask);
  XGCValues values;
  values.graphics_exposures = False;
  const GC gc = XCreateGC(display, window, GCGraphicsExposures, &values);
  XMapWindow(display, window);

  static unsigned int column[kHeight];
  XImage* image =
      XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                   0, (char*)column, 1, kHeight, 32, 4);
  long long deadline = NowNs() + kPeriodNs;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == Expose) XClearArea(display, window, 0, 0, 0, 0, False);
    }
    long long wait = deadline - NowNs();
    if (wait > 0) {
      struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, (int)((wait + 999999) / 1000000));
      if (NowNs() < deadline) continue;
    }
    deadline += kPeriodNs;
    const int height = (int)(UsedFraction() * kHeight);
    for (int y = 0; y < kHeight; ++y) column[y] = y >= kHeight - height ? 0x336699 : 0xFFCB00;
    XCopyArea(display, window, window, gc, 1, 0, kWidth - 1, kHeight, 0, 0);
    XPutImage(display, window, gc, image, 0, 0, kWidth - 1, 0, 1, kHeight);
    XFlush(display);
  }
}
