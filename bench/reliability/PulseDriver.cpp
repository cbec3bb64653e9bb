// Runs the program's main window on the headless display for a given number of pulses, for
// bench/callgrind-pulse: instruction counts of a run with N pulses less those of a run with none
// give the cost of one pulse (sample, shade, scroll, draw, present), start-up left out.
//
//   pulse_driver N      N pulses after one warm-up pulse; the machine's own memory is sampled

#include <cstdio>
#include <cstdlib>

#include "app/KestrinMainWindow.h"
#include "platform/Application.h"
#include "platform/Window.h"
#include "platform/testing/HeadlessDisplay.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PULSES\n", argv[0]);
    return 2;
  }
  const long pulses = std::strtol(argv[1], nullptr, 10);
  kestrin::HeadlessDisplay display;
  BApplication application("application/x.vnd.quonfel.kestrin-pulse-driver");
  BWindow* window = BuildMainWindow();
  window->Show();
  display.Drain(window);
  // The first pulse builds what is made once (the colour table among it) in both runs alike.
  display.Pulse(window, 1);
  for (long i = 0; i < pulses; ++i) display.Pulse(window, 1);
  return 0;
}
