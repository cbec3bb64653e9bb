// Moves the X pointer over a rectangle of the screen at a steady rate, as a hand hovering over a
// window does, through XTest: back and forth across it, a row further each pass, for as long as
// it runs. bench/footprint uses it to cost the readout under a moving pointer.
//
//   pointer-mover RATE LEFT TOP WIDTH HEIGHT     (RATE: motion events a second)

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

void AddNanoseconds(timespec& at, long nanoseconds) {
  at.tv_nsec += nanoseconds;
  while (at.tv_nsec >= 1000000000L) {
    at.tv_nsec -= 1000000000L;
    ++at.tv_sec;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s RATE LEFT TOP WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const long rate = std::atol(argv[1]);
  const int left = std::atoi(argv[2]);
  const int top = std::atoi(argv[3]);
  const int width = std::atoi(argv[4]);
  const int height = std::atoi(argv[5]);
  if (rate <= 0 || width <= 0 || height <= 0) {
    std::fprintf(stderr, "%s: the rate and the rectangle's size must be positive\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 1;
  }
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  // Steps of 3 pixels: a pass across the graph takes a few seconds at a hundred moves a second.
  int x = 0;
  int y = height / 2;
  int step = 3;
  for (;;) {
    XTestFakeMotionEvent(display, -1, left + x, top + y, CurrentTime);
    XFlush(display);
    x += step;
    if (x < 0 || x >= width) {
      step = -step;
      x += 2 * step;
      y = (y + 7) % height;
    }
    AddNanoseconds(next, 1000000000L / rate);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}
