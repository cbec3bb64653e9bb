/*
 * Times the shading of one graph column at several pairs of heights, and the conversion of colours
 * with and without building them from channel values. Each benchmark hides its inputs or results
 * from the optimizer, so that the work stays in the loop.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "core/KestrinColor.h"
#include "core/ShadeColumn.h"
#include "tests/support/GraphModel.h"

namespace {

const kestrin::test::GraphColors& DefaultColors() {
  static const kestrin::test::GraphColors colors = kestrin::test::DefaultGraphColors();
  return colors;
}

// One column of a bitmap 600 pixels wide, with no cache kept from one call to the next.
void BM_ShadeColumn(benchmark::State& state, float previousHeight, float newHeight) {
  constexpr int32_t kStride = 600;
  // Static, so the whole bitmap stays off the stack and is shared by the captures.
  static std::array<uint32_t, kStride * kShadeColumnRows> bitmap{};
  for (auto _ : state) {
    ShadeColumn(previousHeight, newHeight, DefaultColors().data(), bitmap.data(), kStride);
    // Makes the compiler treat the pixels as read, so it can't drop the stores.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_ShadeColumn, empty, 0.0f, 0.0f);
BENCHMARK_CAPTURE(BM_ShadeColumn, half, 64.0f, 64.0f);
BENCHMARK_CAPTURE(BM_ShadeColumn, full, 128.0f, 128.0f);
BENCHMARK_CAPTURE(BM_ShadeColumn, step, 10.25f, 11.75f);
BENCHMARK_CAPTURE(BM_ShadeColumn, falling, 100.3f, 97.6f);
BENCHMARK_CAPTURE(BM_ShadeColumn, corner_to_corner, 0.0f, 128.0f);

// Display values in (three Gamma) and back out to a pixel word (three InvGamma).
void BM_ColorRoundTrip(benchmark::State& state) {
  int channel = 51;
  for (auto _ : state) {
    // Makes the channel opaque on each pass, so the constructor can't be worked out once for 51.
    benchmark::DoNotOptimize(channel);
    const KestrinColor color(channel, 102, 153);
    benchmark::DoNotOptimize(static_cast<unsigned long>(color));
  }
}
BENCHMARK(BM_ColorRoundTrip);

void BM_ColorToPixelWord(benchmark::State& state) {
  // Built outside the loop, so only the conversion out is timed.
  KestrinColor color(51, 102, 153);
  for (auto _ : state) {
    benchmark::DoNotOptimize(color);
    benchmark::DoNotOptimize(static_cast<unsigned long>(color));
  }
}
BENCHMARK(BM_ColorToPixelWord);

}  // namespace

// Defines main for the benchmarks linked into the program, so it may appear in only one source
// file of it.
BENCHMARK_MAIN();
