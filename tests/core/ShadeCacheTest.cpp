// A graph keeps the pixels of rows wholly above or below its line in a cache of its own, keyed by
// the colours and the row count. What it shades with that cache must equal, word for word, the
// plain algorithm that mixes every row, whatever colours come in whatever order: a cache that went
// stale would show here first.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/ShadeSample.h"
#include "tests/support/PlainCoverage.h"
#include "tests/support/ShadingInputs.h"

namespace {

using Colors = std::array<KestrinColor, 4>;
using Column = std::array<uint32_t, kShadeColumnRows>;

Column PlainColumn(float previous, float next, const Colors& c) {
  const double hi = std::max(previous, next);
  const double lo = std::min(previous, next);
  Column column{};
  for (int32_t row = 0; row < kShadeColumnRows; ++row) {
    column[row] =
        kestrin::test::PlainPixel(lo, hi, kShadeColumnRows - row, kShadeColumnRows, c.data());
  }
  return column;
}

Column Shaded(float previous, float next, const Colors& colors, ShadeCache& cache) {
  Column column{};
  ShadeSample(previous, next, colors.data(), column.data(), 1, 1, cache);
  return column;
}

using Inputs = kestrin::test::ShadingInputs;

void ExpectSameColumns(float previous, float next, const Colors& colors, ShadeCache& cache) {
  ASSERT_EQ(Shaded(previous, next, colors, cache), PlainColumn(previous, next, colors))
      << "heights " << previous << " to " << next;
}

TEST(ShadeCache, ShadesAsThePlainShadingWhateverTheColoursAndHeights) {
  Inputs inputs(7);
  ShadeCache cache;
  for (int set = 0; set < 2000; ++set) {
    const Colors colors = inputs.RandomColors();
    for (int call = 0; call < 20; ++call)
      ExpectSameColumns(inputs.Height(), inputs.Height(), colors, cache);
  }
}

// Each call with other colours than the last: the cache must follow every change, even of the
// last bit of one component, or of the sign of a zero.
TEST(ShadeCache, FollowsEveryChangeOfColour) {
  Inputs inputs(11);
  ShadeCache cache;
  Colors colors = inputs.RandomColors();
  for (int call = 0; call < 20000; ++call) {
    Colors changed = colors;
    KestrinColor& color = changed[inputs.Random()() % 4];
    float* component = inputs.Random()() % 2 ? &color.green : &color.blue;
    switch (inputs.Random()() % 3) {
      case 0: *component = std::nextafter(*component, 2.0f); break;
      case 1: *component = *component == 0.0f ? -*component : 0.0f; break;
      default: changed = inputs.RandomColors();
    }
    ExpectSameColumns(0.0f, 0.0f, changed, cache);  // every row from the cache
    ExpectSameColumns(inputs.Height(), inputs.Height(), changed, cache);
    ExpectSameColumns(0.0f, 0.0f, colors, cache);
    colors = changed;
  }
}

// Two graphs of different colours side by side, each with its cache, shading in turn and at
// every scale: each sample is what a cache made for it alone gives.
TEST(ShadeCache, TwoCachesOfDifferentColoursInterleavedShadeAsFreshOnes) {
  Inputs inputs(13);
  const Colors colors[2] = {inputs.RandomColors(), inputs.RandomColors()};
  ShadeCache caches[2];
  constexpr int32_t kStride = kMaxShadeScale;
  std::vector<uint32_t> got(kStride * ShadeSampleRows(kMaxShadeScale));
  std::vector<uint32_t> fresh(got.size());
  for (int call = 0; call < 4000; ++call) {
    const int graph = call % 2;
    const int32_t scale = 1 + (call / 200) % kMaxShadeScale;
    const float previous = inputs.Height(), next = inputs.Height();
    ShadeSample(previous, next, colors[graph].data(), got.data(), kStride, scale, caches[graph]);
    ShadeSample(previous, next, colors[graph].data(), fresh.data(), kStride, scale);
    ASSERT_EQ(got, fresh) << "graph " << graph << " at scale " << scale << ", heights " << previous
                          << " to " << next;
  }
}

}  // namespace
