#include "core/ShadeColumn.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/GraphModel.h"

namespace {

using Column = std::array<uint32_t, kShadeColumnRows>;

const kestrin::test::GraphColors& DefaultColors() {
  static const kestrin::test::GraphColors colors = kestrin::test::DefaultGraphColors();
  return colors;
}

Column Shade(float previousHeight, float newHeight) {
  Column column{};
  ShadeColumn(previousHeight, newHeight, DefaultColors().data(), column.data(), 1);
  return column;
}

struct PixelCase {
  float previousHeight;
  float newHeight;
  int row;
  uint32_t word;
};

void PrintTo(const PixelCase& c, std::ostream* out) {
  *out << "p=" << c.previousHeight << " n=" << c.newHeight << " row " << c.row;
}

class ShadeColumnPixelTest : public testing::TestWithParam<PixelCase> {};

TEST_P(ShadeColumnPixelTest, WritesTheExactPixelWord) {
  const PixelCase& c = GetParam();
  EXPECT_EQ(Shade(c.previousHeight, c.newHeight)[c.row], c.word)
      << std::hex << "got 0x" << Shade(c.previousHeight, c.newHeight)[c.row];
}

INSTANTIATE_TEST_SUITE_P(
    LevelLines, ShadeColumnPixelTest,
    testing::Values(
        // Empty: all background, the gradient ends a step short of the pure bottom colour.
        PixelCase{0, 0, 0, 0x00FFFFFF}, PixelCase{0, 0, 1, 0x00FFFEFE},
        PixelCase{0, 0, 63, 0x00FFE7C2}, PixelCase{0, 0, 64, 0x00FFE7C1},
        PixelCase{0, 0, 127, 0x00FFCB24},
        // Half: background above row 64, graph from it down.
        PixelCase{64, 64, 63, 0x00FFE7C2}, PixelCase{64, 64, 64, 0x00264D73},
        PixelCase{64, 64, 126, 0x0009131C}, PixelCase{64, 64, 127, 0x00070E15},
        // A level line through the middle of a pixel.
        PixelCase{64.5f, 64.5f, 62, 0x00FFE7C3}, PixelCase{64.5f, 64.5f, 63, 0x00C1B4A2},
        PixelCase{64.5f, 64.5f, 64, 0x00264D73},
        // Full: all graph.
        PixelCase{128, 128, 0, 0x00336699}, PixelCase{128, 128, 1, 0x00326598},
        PixelCase{128, 128, 127, 0x00070E15}));

INSTANTIATE_TEST_SUITE_P(
    Slopes, ShadeColumnPixelTest,
    testing::Values(
        // Corner to corner: t = (127.5 - row) / 128, in both directions.
        PixelCase{0, 128, 0, 0x00FEFEFE}, PixelCase{0, 128, 63, 0x00C2B4A2},
        PixelCase{0, 128, 64, 0x00C1B3A1}, PixelCase{0, 128, 127, 0x001C1816},
        PixelCase{128, 0, 0, 0x00FEFEFE}, PixelCase{128, 0, 63, 0x00C2B4A2},
        PixelCase{128, 0, 64, 0x00C1B3A1}, PixelCase{128, 0, 127, 0x001C1816},
        // Two whole pixels of rise.
        PixelCase{10, 12, 115, 0x00FFD166}, PixelCase{10, 12, 116, 0x00E3BA5B},
        PixelCase{10, 12, 117, 0x00927945}, PixelCase{10, 12, 118, 0x00122437},
        // Ends inside pixels: the whole line within one (t = 0.8125), then crossing (0.1875).
        PixelCase{10.25f, 11.75f, 116, 0x00EAC05D}, PixelCase{10.25f, 11.75f, 117, 0x00826D43},
        // One end on a pixel edge.
        PixelCase{10.5f, 12, 116, 0x00D8B258}, PixelCase{10.5f, 12, 117, 0x005F513D},
        // Starting at the bottom edge.
        PixelCase{0, 3, 125, 0x00EDBE35}, PixelCase{0, 3, 126, 0x00C19A28},
        PixelCase{0, 3, 127, 0x007C6319},
        // Rows 26-31 of a falling and of a rising segment between the same heights.
        PixelCase{100.3f, 97.6f, 26, 0x00FFF5E8}, PixelCase{100.3f, 97.6f, 27, 0x00FDF3E6},
        PixelCase{100.3f, 97.6f, 28, 0x00DED7D1}, PixelCase{100.3f, 97.6f, 29, 0x00A6A8B1},
        PixelCase{100.3f, 97.6f, 30, 0x0048668D}, PixelCase{100.3f, 97.6f, 31, 0x002D5B88},
        PixelCase{97.6f, 100.3f, 26, 0x00FFF5E8}, PixelCase{97.6f, 100.3f, 27, 0x00FDF3E6},
        PixelCase{97.6f, 100.3f, 28, 0x00DED7D1}, PixelCase{97.6f, 100.3f, 29, 0x00A6A8B1},
        PixelCase{97.6f, 100.3f, 30, 0x0048668D}, PixelCase{97.6f, 100.3f, 31, 0x002D5B88}));

// A line at or below a pixel's lower edge leaves the pixel all background, at or above its upper
// edge all graph, so whole columns of one coverage follow from the levels 0 and 128.
TEST(ShadeColumnTest, LevelLinesOnPixelEdgesSplitTheColumnCleanly) {
  const Column background = Shade(0, 0);
  const Column graph = Shade(128, 128);
  const Column half = Shade(64, 64);
  for (int row = 0; row < kShadeColumnRows; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(half[row], row < 64 ? background[row] : graph[row]);
  }
}

TEST(ShadeColumnTest, HeightsOutsideTheGraphAreNotClampedButStayInTheColumn) {
  EXPECT_EQ(Shade(200, 200), Shade(128, 128));
  EXPECT_EQ(Shade(-5, -5), Shade(0, 0));
}

// Nothing the sampler hands over may make the shading leave its column or write garbage.
TEST(ShadeColumnTest, NonFiniteHeightsStillWriteOrdinaryPixelWords) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  for (float p : {kNaN, kInfinity, -kInfinity, 64.0f}) {
    for (float n : {kNaN, kInfinity, -kInfinity}) {
      SCOPED_TRACE(testing::Message() << "p=" << p << " n=" << n);
      for (uint32_t word : Shade(p, n)) EXPECT_EQ(word >> 24, 0u);
    }
  }
}

// Random segments, drawn to hit the cases that go wrong: equal heights, pixel edges and
// centres, heights beyond the column. The result must not depend on which end is which, every
// row must be written at the stride given, each with the value a packed column gets, and nothing
// else may be touched.
float RandomHeight(std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 3);
  switch (kind(random)) {
    case 0: return static_cast<float>(std::uniform_int_distribution<int>(-3, 131)(random));
    case 1: return static_cast<float>(std::uniform_int_distribution<int>(-3, 131)(random)) + 0.5f;
    case 2: return std::uniform_real_distribution<float>(-300.0f, 300.0f)(random);
    default: return std::uniform_real_distribution<float>(0.0f, 128.0f)(random);
  }
}

TEST(ShadeColumnPropertyTest, SymmetricAndConfinedToTheRowsOfItsColumn) {
  constexpr uint32_t kGuard = 0xDEADBEEF;  // never a pixel word: its top byte is not zero
  constexpr int32_t kGuardWords = 8;
  std::mt19937 random(20240613);
  for (int trial = 0; trial < 2000; ++trial) {
    const float p = RandomHeight(random);
    const float n = trial % 5 == 0 ? p : RandomHeight(random);
    const int32_t stride = std::array<int32_t, 5>{1, 2, 3, 17, 600}[trial % 5];
    SCOPED_TRACE(testing::Message() << "p=" << p << " n=" << n << " stride=" << stride);

    const Column packed = Shade(p, n);
    ASSERT_EQ(Shade(n, p), packed);

    std::vector<uint32_t> bitmap(kGuardWords * 2 + (kShadeColumnRows - 1) * stride + 1, kGuard);
    ShadeColumn(p, n, DefaultColors().data(), bitmap.data() + kGuardWords, stride);
    for (int32_t index = 0; index < static_cast<int32_t>(bitmap.size()); ++index) {
      const int32_t offset = index - kGuardWords;
      const bool inColumn =
          offset >= 0 && offset % stride == 0 && offset / stride < kShadeColumnRows;
      if (inColumn)
        ASSERT_EQ(bitmap[index], packed[offset / stride]) << "row " << offset / stride;
      else
        ASSERT_EQ(bitmap[index], kGuard) << "word " << offset << " outside the column";
    }
    for (uint32_t word : packed)
      ASSERT_EQ(word >> 24, 0u) << "row left unwritten or not a pixel word";
  }
}

}  // namespace
