/*
 * Pins how a colour is held as linear-light floats and converted at its borders. Integer channels,
 * an rgb_color or a packed control value are clamped and raised to the power 2.5 on the way in;
 * casts to rgb_color or a pixel word clamp and raise to 0.4 on the way out. The two curves are
 * first checked alone against rounded decimals, then the colour type is held to exact floats and
 * bytes. Arithmetic between those borders stays unclamped.
 */
#include "core/KestrinColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "core/GammaTransfer.h"

// Components to nine places, enough to tell any two floats apart.
static void PrintTo(const KestrinColor& color, std::ostream* out) {
  out->precision(9);
  *out << "(" << color.red << ", " << color.green << ", " << color.blue << ")";
}

namespace {

struct ChannelCase {
  float input;
  float expected;
};

class GammaTest : public testing::TestWithParam<ChannelCase> {};
class InvGammaTest : public testing::TestWithParam<ChannelCase> {};

// The expected values are given to seven places.
constexpr double kSevenPlaces = 5e-8;

TEST_P(GammaTest, ClampsAndRaisesToTwoPointFive) {
  EXPECT_NEAR(GammaTransfer::Gamma(GetParam().input), GetParam().expected, kSevenPlaces);
}

TEST_P(InvGammaTest, ClampsAndRaisesToZeroPointFour) {
  EXPECT_NEAR(GammaTransfer::InvGamma(GetParam().input), GetParam().expected, kSevenPlaces);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Only the 0.5 case tests the curve itself, 0.5^2.5 = 0.1767767; the others fix the end points and
// the clamps, with NaN going to 0 like a negative input.
INSTANTIATE_TEST_SUITE_P(Channels, GammaTest,
                         testing::Values(ChannelCase{0.0f, 0.0f}, ChannelCase{-1.0f, 0.0f},
                                         ChannelCase{kNaN, 0.0f}, ChannelCase{1.0f, 1.0f},
                                         ChannelCase{2.0f, 1.0f}, ChannelCase{0.5f, 0.1767767f}));

INSTANTIATE_TEST_SUITE_P(Channels, InvGammaTest,
                         testing::Values(ChannelCase{0.0f, 0.0f}, ChannelCase{-1.0f, 0.0f},
                                         ChannelCase{kNaN, 0.0f}, ChannelCase{1.0f, 1.0f},
                                         ChannelCase{1.5f, 1.0f}, ChannelCase{0.5f, 0.7578583f}));

// Exact floats: the shading's pixel words depend on the last bit of each component.
TEST(KestrinColorTest, ChannelsBecomeLinearLight) {
  // Integer arguments pick the byte-channel constructor and float arguments the linear one, so the
  // literal types matter: 203 becomes (203/255)^2.5 = 0.56544405.
  EXPECT_EQ(KestrinColor(255, 203, 0), KestrinColor(1.0f, 0.56544405f, 0.0f));
  EXPECT_EQ(KestrinColor(51, 102, 153), KestrinColor(0.017888544f, 0.10119289f, 0.27885482f));
  EXPECT_EQ(KestrinColor(255, 255, 255), KestrinColor(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(KestrinColor(0, 0, 0), KestrinColor(0.0f, 0.0f, 0.0f));
}

TEST(KestrinColorTest, ChannelsOutsideTheByteRangeClampOnTheWayIn) {
  EXPECT_EQ(KestrinColor(300, -5, 255), KestrinColor(1.0f, 0.0f, 1.0f));
}

// The program takes channels from a table made at build time; it must hold the exp/log
// conversion's float of each, and clamp as that conversion does.
TEST(KestrinColorTest, ChannelsTakeTheExpLogConversionsFloat) {
  constexpr int kBeyond[] = {std::numeric_limits<int>::min(), -256, -1, 256, 1000,
                             std::numeric_limits<int>::max()};
  // The product is formed in double and narrowed to float once before the curve; scaling in float
  // instead could change the last bit, which the exact comparisons below would reject.
  const auto exact = [](int c) {
    return GammaTransfer::Gamma(static_cast<float>(c * (1.0 / 255.0)));
  };
  for (int c = 0; c <= 255; ++c) EXPECT_EQ(KestrinColor(c, 0, 0).red, exact(c)) << c;
  for (const int c : kBeyond) EXPECT_EQ(KestrinColor(0, c, 0).green, exact(c)) << c;
}

TEST(KestrinColorTest, ComponentsOutsideTheUnitRangeClampOnTheWayOut) {
  // Blue comes out as 0.5^0.4 * 255 = 193.25, whose whole part is 193, or 0xC1.
  EXPECT_EQ(static_cast<unsigned long>(KestrinColor(2.0f, -1.0f, 0.5f)), 0x00FF00C1ul);
  EXPECT_EQ(static_cast<rgb_color>(KestrinColor(2.0f, -1.0f, kNaN)).red, 255);
  EXPECT_EQ(static_cast<rgb_color>(KestrinColor(2.0f, -1.0f, kNaN)).blue, 0);
}

TEST(KestrinColorTest, PixelWordIsZeroRedGreenBlue) {
  EXPECT_EQ(static_cast<unsigned long>(KestrinColor(1.0f, 1.0f, 1.0f)), 0x00FFFFFFul);
  EXPECT_EQ(static_cast<unsigned long>(KestrinColor(255, 203, 0)), 0x00FFCB00ul);
  EXPECT_EQ(static_cast<unsigned long>(KestrinColor(51, 102, 153)), 0x00336699ul);
}

// The whole byte domain: every encoding in must agree, and every value must come back unchanged.
TEST(KestrinColorTest, EveryChannelValueSurvivesTheRoundTrip) {
  for (int c = 0; c <= 255; ++c) {
    SCOPED_TRACE(c);
    const KestrinColor color(c, c, c);
    const auto byte = static_cast<uint8>(c);
    EXPECT_EQ(static_cast<rgb_color>(color), (rgb_color{byte, byte, byte, 255}));
    // Multiplying by 0x010101 copies the byte into all three channels, so 0x33 gives 0x333333.
    EXPECT_EQ(static_cast<unsigned long>(color), static_cast<unsigned long>(c) * 0x010101ul);
    // The alpha differs for each value while the expected colour does not, so alpha must have no
    // effect on the way in.
    EXPECT_EQ(KestrinColor(rgb_color{byte, byte, byte, static_cast<uint8>(255 - c)}), color);
    // A control value holds red in its top byte, then green and blue; the low byte gets unrelated
    // bits, so 0x33 gives 0x33333369.
    const long control = (static_cast<long>(c) << 24) | (c << 16) | (c << 8) | (c ^ 0x5A);
    EXPECT_EQ(KestrinColor(control), color);
  }
}

TEST(KestrinColorTest, ControlValueIgnoresItsLowByteAndSignExtension) {
  const KestrinColor expected(255, 203, 0);
  EXPECT_EQ(KestrinColor(0xFFCB0000l), expected);
  EXPECT_EQ(KestrinColor(0xFFCB00FFl), expected);
  // As a message's signed 32-bit field hands it over, then widened to a 64-bit long.
  EXPECT_EQ(KestrinColor(static_cast<long>(static_cast<int32>(0xFFCB00FFu))), expected);
  // With a 64-bit long, arbitrary upper bits must be ignored too, not just copies of the sign.
  EXPECT_EQ(KestrinColor(static_cast<long>(0x12345678FFCB0000ul)), expected);
  EXPECT_EQ(KestrinColor(0x336699FFl), KestrinColor(51, 102, 153));
}

// Results such as 3.0 and -0.25 lie outside the unit range and must be kept, since clamping
// belongs to the conversions out. Expected values that are inexact are written as the same float
// operations, so they round identically.
TEST(KestrinColorTest, ArithmeticWorksComponentByComponentInFloat) {
  const KestrinColor a(0.1f, 0.5f, 2.0f);
  const KestrinColor b(0.2f, -0.25f, 1.0f);
  EXPECT_EQ(a + b, KestrinColor(0.1f + 0.2f, 0.25f, 3.0f));
  EXPECT_EQ(a - b, KestrinColor(0.1f - 0.2f, 0.75f, 1.0f));
  EXPECT_EQ(0.3f * a, KestrinColor(0.3f * 0.1f, 0.3f * 0.5f, 0.6f));
  EXPECT_EQ(a * 0.3f, 0.3f * a);
  EXPECT_EQ(a / 3.0f, KestrinColor(0.1f / 3.0f, 0.5f / 3.0f, 2.0f / 3.0f));
}

}  // namespace
