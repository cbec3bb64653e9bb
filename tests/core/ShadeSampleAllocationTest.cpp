// The graph shades a sample on every pulse, so shading must not touch the heap: not when the
// colours change, not when the scale does.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/ShadeSample.h"
#include "tests/support/AllocationCounter.h"

namespace {

TEST(ShadeSampleAllocationTest, ShadesWithoutAllocating) {
  const std::array<KestrinColor, 4> colors = {KestrinColor(255, 255, 255),
                                              KestrinColor(255, 203, 0), KestrinColor(51, 102, 153),
                                              KestrinColor(0, 0, 0)};
  const std::array<KestrinColor, 4> others = {colors[2], colors[3], colors[0], colors[1]};
  std::vector<uint32_t> bitmap(kMaxShadeScale * ShadeSampleRows(kMaxShadeScale));
  const long before = kestrin::test::CurrentHeapCounts().allocations;
  for (int32_t scale = 1; scale <= kMaxShadeScale; ++scale) {
    for (const auto* palette : {&colors, &others}) {
      ShadeSample(10.25f, 100.5f, palette->data(), bitmap.data(), scale, scale);
      ShadeSample(64, 64, palette->data(), bitmap.data(), scale, scale);
    }
  }
  EXPECT_EQ(kestrin::test::CurrentHeapCounts().allocations, before);
}

}  // namespace
