// One sample of the graph as the window's thread runs it: Pulse (sample, shade a column,
// scroll the backing store) and the Draw of the uncovered column, on the headless display.

#include <benchmark/benchmark.h>

#include "platform/Application.h"
#include "platform/Window.h"
#include "platform/testing/HeadlessDisplay.h"
#include "tests/support/FakeSystemInfo.h"
#include "view/KestrinView.h"

namespace {

void BM_PulseAndDraw(benchmark::State& state) {
  kestrin::test::FakeSystemInfo memory;
  int32 step = 0;
  kestrin::HeadlessDisplay display;
  BApplication application("application/x.vnd.quonfel.kestrin-bench");
  auto* window = new BWindow(BRect(100, 100, 699, 227), "Bench", B_TITLED_WINDOW_LOOK,
                             B_NORMAL_WINDOW_FEEL, 0);
  window->AddChild(new KestrinView);
  window->Show();
  display.Drain(window);
  for (auto _ : state) {
    // A share that changes every sample, so each column is shaded across a real edge.
    step = (step + 37) % 4096;
    memory.Set({32768, 8192 + step * 4});
    display.Pulse(window, 1);
  }
}
BENCHMARK(BM_PulseAndDraw)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
