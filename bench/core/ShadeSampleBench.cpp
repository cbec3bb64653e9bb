#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/KestrinColor.h"
#include "core/ShadeSample.h"

namespace {

const std::array<KestrinColor, 4>& GraphColors() {
  static const std::array<KestrinColor, 4> colors = {
      KestrinColor(255, 255, 255), KestrinColor(255, 203, 0), KestrinColor(51, 102, 153),
      KestrinColor(0, 0, 0)};
  return colors;
}

// One sample of a history 600 samples wide at the scale given as the argument, as the graph
// view would shade it each pulse, with its cache: scale columns of 128 * scale rows.
void BM_ShadeSample(benchmark::State& state, float previousHeight, float newHeight) {
  const auto scale = static_cast<int32_t>(state.range(0));
  const int32_t stride = 600 * scale;
  std::vector<uint32_t> bitmap(static_cast<size_t>(stride) * ShadeSampleRows(scale));
  ShadeCache cache;
  for (auto _ : state) {
    ShadeSample(previousHeight, newHeight, GraphColors().data(), bitmap.data(), stride, scale,
                cache);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["words"] = scale * ShadeSampleRows(scale);
}

BENCHMARK_CAPTURE(BM_ShadeSample, empty, 0.0f, 0.0f)->DenseRange(1, kMaxShadeScale);
BENCHMARK_CAPTURE(BM_ShadeSample, half, 64.0f, 64.0f)->DenseRange(1, kMaxShadeScale);
BENCHMARK_CAPTURE(BM_ShadeSample, step, 10.25f, 11.75f)->DenseRange(1, kMaxShadeScale);
BENCHMARK_CAPTURE(BM_ShadeSample, falling, 100.3f, 97.6f)->DenseRange(1, kMaxShadeScale);
BENCHMARK_CAPTURE(BM_ShadeSample, corner_to_corner, 0.0f, 128.0f)->DenseRange(1, kMaxShadeScale);

}  // namespace
