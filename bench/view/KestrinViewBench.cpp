// One sample of the graph as the window's thread runs it: Pulse (sample, shade a column,
// scroll the backing store) and the Draw of the uncovered column, on the headless display.

#include <benchmark/benchmark.h>

#include "platform/Application.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"
#include "platform/testing/HeadlessDisplay.h"
#include "view/KestrinView.h"

namespace {

// A share that changes every sample, so each column is shaded across a real edge.
void SwingingMemory(system_info& info) {
  static int32 step = 0;
  step = (step + 37) % 4096;
  info.max_pages = 32768;
  info.used_pages = 8192 + step * 4;
}

void BM_PulseAndDraw(benchmark::State& state) {
  kestrin::SetSystemInfoSource(SwingingMemory);
  kestrin::HeadlessDisplay display;
  BApplication application("application/x.vnd.quonfel.kestrin-bench");
  auto* window = new BWindow(BRect(100, 100, 699, 227), "Bench", B_TITLED_WINDOW_LOOK,
                             B_NORMAL_WINDOW_FEEL, 0);
  window->AddChild(new KestrinView);
  window->Show();
  display.Drain(window);
  for (auto _ : state) display.Pulse(window, 1);
  kestrin::SetSystemInfoSource(nullptr);
}
BENCHMARK(BM_PulseAndDraw)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
