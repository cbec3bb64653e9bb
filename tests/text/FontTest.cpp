#include "platform/text/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindowGeometry.h"
#include "platform/text/DefaultFont.h"
#include "platform/text/FontFile.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFonts.h"

namespace kestrin {
namespace {

const Font& TestFont() {
  const Font* font = DefaultFont();
  if (font == nullptr) {
    std::fprintf(stderr, "the tests' fonts.conf gave no font\n");
    std::abort();
  }
  return *font;
}

TEST(FontFile, TheTestConfigurationGivesDejaVuSansForSansSerif) {
  const auto location = FindFontFile("sans-serif");
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(location->path, test::kTestFontPath);
  EXPECT_EQ(location->faceIndex, 0);
  EXPECT_EQ(TestFont().FamilyName(), "DejaVu Sans");
  EXPECT_EQ(TestFont().PixelSize(), kDefaultFontPixelSize);
}

TEST(FontFile, AConfigurationWithoutFontsGivesNothing) {
  test::UseNoFonts();
  const auto location = FindFontFile("sans-serif");
  test::UseTestFonts();
  EXPECT_FALSE(location.has_value());
}

TEST(FontFile, NothingThatIsNoFontOpens) {
  EXPECT_EQ(Font::Open("/nonexistent/font.ttf", 0, 9), nullptr);
  EXPECT_EQ(Font::Open(KESTRIN_TEST_FONTS_CONF, 0, 9), nullptr);
}

TEST(DefaultFontDeathTest, WithoutAnyFontSaysSoOnceAndGivesNoFont) {
  EXPECT_EXIT(
      {
        test::UseNoFonts();
        const bool none = DefaultFont() == nullptr && DefaultFont() == nullptr;
        std::exit(none ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^kestrin: no usable sans-serif font found[^\n]*\n$");
}

// The memory labels are drawn right-aligned in an 11-pixel-tall strip of the main window: four
// digits and "MB" must fit it, and nothing of digits or the unit letters may reach below the
// baseline or above the capitals.
TEST(DefaultFont, LabelsOfFourDigitsFitTheStripAndFiveDigitsDoNot) {
  const Font& font = TestFont();
  using main_window::kStripWidth;
  EXPECT_LE(font.Ink("8192MB").Width(), kStripWidth);
  EXPECT_LE(font.Ink("6144MB").Width(), kStripWidth);
  EXPECT_GT(font.Ink("12288MB").Width(), kStripWidth);
  EXPECT_LE(font.Ink("12GB").Width(), kStripWidth);
}

TEST(DefaultFont, DigitsAndUnitsStayBetweenBaselineAndCapHeight) {
  const Font& font = TestFont();
  const InkBox ink = font.Ink("0123456789MBGB");
  EXPECT_EQ(ink.bottom, 0);
  EXPECT_EQ(ink.top, -font.CapHeight());
  EXPECT_LE(font.CapHeight(), 8);
  EXPECT_GT(font.Ink("g").bottom, 0);
}

TEST(Font, EmptyAndBlankTextsHaveNoInkButBlanksAdvance) {
  const Font& font = TestFont();
  EXPECT_EQ(font.Advance(""), 0);
  EXPECT_TRUE(font.Ink("").IsEmpty());
  EXPECT_TRUE(font.Ink("   ").IsEmpty());
  EXPECT_GT(font.Advance("   "), 0);
  CoverageMask mask;
  font.Render(" ", mask);
  EXPECT_EQ(mask.Width(), 0);
  EXPECT_TRUE(mask.coverage.empty());
}

TEST(Font, AdvanceGrowsByEachGlyphAndInkLiesWithinIt) {
  const Font& font = TestFont();
  EXPECT_EQ(font.Advance("11"), 2 * font.Advance("1"));
  const InkBox ink = font.Ink("96MB");
  EXPECT_GE(ink.left, 0);
  EXPECT_LE(ink.right, font.Advance("96MB"));
}

TEST(Font, MaskIsTheInkBoxAntiAliasedWithSolidStems) {
  const Font& font = TestFont();
  CoverageMask mask;
  font.Render("12GB", mask);
  EXPECT_EQ(mask.ink, font.Ink("12GB"));
  ASSERT_EQ(mask.coverage.size(), static_cast<size_t>(mask.Width() * mask.Height()));
  const auto [least, most] = std::minmax_element(mask.coverage.begin(), mask.coverage.end());
  EXPECT_EQ(*least, 0);
  EXPECT_EQ(*most, 255);
  const bool partial = std::any_of(mask.coverage.begin(), mask.coverage.end(),
                                   [](uint8 c) { return c > 0 && c < 255; });
  EXPECT_TRUE(partial) << "edges are anti-aliased";
  // Every row and column of the box holds ink: the box is tight.
  for (int32 y = 0; y < mask.Height(); ++y) {
    int32 inked = 0;
    for (int32 x = 0; x < mask.Width(); ++x) inked += mask.At(x, y) > 0;
    EXPECT_GT(inked, 0) << "row " << y;
  }
}

TEST(Font, EachGlyphIsDrawnAtItsPenPosition) {
  const Font& font = TestFont();
  CoverageMask one;
  CoverageMask two;
  font.Render("1", one);
  font.Render("11", two);
  const int32 advance = font.Advance("1");
  ASSERT_EQ(two.Width(), advance + one.Width());
  for (int32 y = 0; y < one.Height(); ++y) {
    for (int32 x = 0; x < one.Width(); ++x) {
      EXPECT_EQ(two.At(x, y), one.At(x, y));
      EXPECT_EQ(two.At(x + advance, y), one.At(x, y));
    }
  }
}

TEST(Font, InvalidUtf8DrawsTheReplacementGlyph) {
  const Font& font = TestFont();
  EXPECT_EQ(font.Ink("\xFF"), font.Ink("\xEF\xBF\xBD"));
  EXPECT_FALSE(font.Ink("\xFF").IsEmpty());
}

TEST(Font, ARepeatedDrawRasterisesNothingAndAllocatesNothing) {
  const Font& font = TestFont();
  CoverageMask mask;
  font.Render("Background 0123456789MB", mask);
  const size_t cached = font.CachedGlyphCount();
  const long before = test::CurrentHeapCounts().allocations;
  font.Render("6144MB", mask);
  font.Render("Background", mask);
  (void)font.Advance("96MB");
  EXPECT_EQ(test::CurrentHeapCounts().allocations, before);
  EXPECT_EQ(font.CachedGlyphCount(), cached);
}

TEST(Font, WindowThreadsMayShareTheFont) {
  const Font& font = TestFont();
  CoverageMask expected;
  font.Render("Graph Top Color 51", expected);
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (size_t i = 0; i < same.size(); ++i) {
    threads.emplace_back([&, i] {
      CoverageMask mask;
      for (int round = 0; round < 50; ++round) {
        font.Render(round % 2 ? "Graph Top Color 51" : "\xC3\xA9\xE2\x82\xAC", mask);
        if (round % 2) same[i] += mask.coverage == expected.coverage;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : same) EXPECT_EQ(count, 25);
}

}  // namespace
}  // namespace kestrin
