// Runs the program's main window on the headless display for a given number of pulses, for
// bench/callgrind-pulse: instruction counts of a run with N pulses less those of a run with none
// give the cost of one pulse (sample, shade, scroll, draw, present), start-up left out.
//
//   pulse_driver N        N pulses after one warm-up pulse; the machine's own memory is sampled
//   pulse_driver N S      the same on a display of S device pixels per logical pixel
//   pulse_driver N S hover  the same with the pointer resting over the middle of the graph, once
//                          a full graph's worth of warm-up pulses has run: every pulse then
//                          moves the readout along and has it tell a newer sample

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/KestrinMainWindow.h"
#include "app/MainWindowGeometry.h"
#include "platform/Application.h"
#include "platform/Window.h"
#include "platform/testing/HeadlessDisplay.h"
#include "view/KestrinView.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "hover") != 0)) {
    std::fprintf(stderr, "usage: %s PULSES [SCALE [hover]]\n", argv[0]);
    return 2;
  }
  const long pulses = std::strtol(argv[1], nullptr, 10);
  const auto scale = static_cast<int32>(argc >= 3 ? std::strtol(argv[2], nullptr, 10) : 1);
  kestrin::HeadlessDisplay display(kestrin::HeadlessDisplay::Loop::Stepped, scale);
  BApplication application("application/x.vnd.quonfel.kestrin-pulse-driver");
  BWindow* window = BuildMainWindow();
  window->Show();
  display.Drain(window);
  // The first pulse builds what is made once (the colour table among it) in both runs alike.
  display.Pulse(window, 1);
  if (argc == 4) {
    for (int32 i = 1; i < KestrinView::kColumns; ++i) display.Pulse(window, 1);
    const float x = float(main_window::kGraphLeft + KestrinView::kColumns / 2);
    display.MouseMoved(window, BPoint(x * float(scale), 64.0f * float(scale)));
    display.Drain(window);
  }
  for (long i = 0; i < pulses; ++i) display.Pulse(window, 1);
  return 0;
}
