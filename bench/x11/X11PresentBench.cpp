// What presenting one pulse of the graph to an X server costs, on an Xvfb the benchmark starts
// (one per screen depth, for the whole run): the backing store scrolls by one column and gets a
// new one, the server copies its on-screen pixels along and receives that column, and the
// iteration ends when the server has done all of it (a round trip), so the time is wall-clock
// time of client and server together. With MIT-SHM and without (plain XPutImage), on a 24-bit
// screen (the store's own format) and on a 16-bit one (every pixel sent is converted).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/private/DisplayBackend.h"
#include "platform/private/SurfaceSync.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11TestSeams.h"
#include "tests/x11/XvfbServer.h"

namespace {

using kestrin::Damage;
using kestrin::DisplayBackend;
using kestrin::DisplaySurface;
using kestrin::IntRect;
using kestrin::PixelStore;

constexpr int32 kWidth = 600;
constexpr int32 kHeight = 128;

// One server per depth, started on first use and ended when the program ends.
const kestrin::test::XvfbServer& ServerOfDepth(int depth) {
  static std::map<int, std::unique_ptr<kestrin::test::XvfbServer>> servers;
  auto& server = servers[depth];
  if (!server)
    server = std::make_unique<kestrin::test::XvfbServer>(kestrin::test::XvfbOptions{depth});
  return *server;
}

class WaitForExpose final : public kestrin::SurfaceEvents {
 public:
  void ScreenLost(const IntRect&) override { exposed = true; }
  void PresentAgain(const IntRect&) override { exposed = true; }
  void CloseRequested() override {}
  void Mouse(const kestrin::MouseEvent&) override {}
  void MovedTo(int32, int32) override {}
  void ScreenSized(int32, int32) override {}
  bool exposed = false;
};

// A mapped window of the graph's size on the server of that depth.
struct GraphSurface {
  GraphSurface(int depth, bool sharedMemory) {
    setenv("DISPLAY", ServerOfDepth(depth).DisplayName().c_str(), 1);
    kestrin::AllowX11SharedMemory(sharedMemory);
    backend = kestrin::OpenX11Display();
    kestrin::SurfaceSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.title = "bench";
    spec.wmClassName = "bench";
    spec.wmClassClass = "Bench";
    surface = backend->CreateSurface(spec);
    usesSharedMemory = kestrin::LastX11WindowUsesSharedMemory();
    surface->Map();
    WaitForExpose events;
    while (!events.exposed) {
      pollfd fd{surface->EventDescriptor(), POLLIN, 0};
      const bool waiting = surface->BeforeSleep(100000).inputWaiting;
      if (!waiting && poll(&fd, 1, 10000) != 1) throw std::runtime_error("the window never showed");
      surface->ReadEvents(events, true);
    }
  }

  std::unique_ptr<DisplayBackend> backend;
  std::unique_ptr<DisplaySurface> surface;
  bool usesSharedMemory = false;
};

// What the kit does to the store for one pulse: the store's ring turns by one column and the
// new column is written where the oldest was, now at the right.
void ScrollAndShadeOneColumn(PixelStore& store, uint32 shade) {
  store.ring = store.Area();
  store.ringShift = (store.ringShift + 1) % store.width;
  for (int32 y = 0; y < store.height; ++y) *store.At(store.width - 1, y) = shade + uint32(y);
}

void BM_PresentOnePulse(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const bool sharedMemory = state.range(1) != 0;
  GraphSurface graph(depth, sharedMemory);
  if (sharedMemory && !graph.usesSharedMemory) {
    state.SkipWithError("MIT-SHM not available");
    return;
  }
  // The X11 surface offers the tests' round trip beside the surface contract.
  auto& sync = dynamic_cast<kestrin::SurfaceSync&>(*graph.surface);
  Damage damage;
  PixelStore store = graph.surface->Store();
  uint32 shade = 0;
  for (auto _ : state) {
    graph.surface->PrepareStore();
    ScrollAndShadeOneColumn(store, shade += 0x010203);
    damage.RecordCopy(IntRect{1, 0, kWidth, kHeight}, -1, 0);
    damage.MarkDirty(IntRect{kWidth - 1, 0, kWidth, kHeight});
    graph.surface->Present(damage, store);
    damage.Clear();
    sync.Sync();
  }
  state.SetLabel(std::to_string(depth) + "-bit, " + (sharedMemory ? "MIT-SHM" : "XPutImage"));
}

BENCHMARK(BM_PresentOnePulse)
    ->ArgNames({"depth", "shm"})
    ->Args({24, 1})
    ->Args({24, 0})
    ->Args({16, 1})
    ->Args({16, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
