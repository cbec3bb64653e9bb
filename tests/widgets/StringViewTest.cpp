/*
 * Draws BStringView labels on a headless display and reads the pixels back to check alignment,
 * clipping, blending, backgrounds, text replacement and measuring. MakeLabel builds a window with
 * a yellow parent and one label, lets it draw and leaves the window in window_. FindInk and
 * ExpectNothingDrawnOutside read that window, so it has to be set first. Expected glyph sizes come
 * from rendering the same text into a CoverageMask, so they follow whatever font is in use.
 */
#include "platform/StringView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/MainWindowGeometry.h"
#include "platform/text/DefaultFont.h"
#include "tests/support/HeadlessTest.h"
#include "tests/support/TestFonts.h"

namespace kestrin {
namespace {

using test::Word;

constexpr uint32 kStripWord = Word(255, 203, 0);
constexpr uint32 kBlackWord = Word(0, 0, 0);
constexpr uint32 kWhiteWord = Word(255, 255, 255);
using main_window::kStripWidth;

// A label as the memory strip has them: the strip's width, 11 pixels tall, at (10, 5) in the
// window.
constexpr BRect kLabelFrame(10, 5, 10 + kStripWidth - 1, 15);

// What a test finds drawn: the box of pixels that differ from the background.
struct InkFound {
  // Starts inside out, so the first differing pixel sets all four edges through min and max. With
  // none found right stays -1, Any() is false, and Width() means nothing.
  int32 left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool Any() const { return right >= left; }
  // Both edges are inclusive: ink from column 20 to column 47 is 28 wide.
  int32 Width() const { return right - left + 1; }
  int32 Height() const { return bottom - top + 1; }
};

class StringViewTest : public test::HeadlessTest {
 protected:
  // At scale 1 view coordinates and display pixels coincide, which lets tests pass kLabelFrame
  // straight to FindInk.
  explicit StringViewTest(int32 scale = 1)
      : test::HeadlessTest(HeadlessDisplay::Loop::Stepped, scale) {}

  // A window filled by a parent view of the memory strip's yellow, with one label in it.
  BStringView* MakeLabel(const char* text, alignment align, BRect frame = kLabelFrame) {
    // Each call replaces window_, so the ink of one label has to be measured before the next is
    // made.
    window_ = MakeWindow(BRect(0, 0, 79, 29));
    auto* strip = new BView(BRect(0, 0, 79, 29), "strip", B_FOLLOW_NONE, 0);
    strip->SetViewColor(255, 203, 0);
    auto* label = new BStringView(frame, "", text, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    label->SetAlignment(align);
    strip->AddChild(label);
    window_->AddChild(strip);
    ShowAndDraw(window_);
    return label;
  }

  // `area` is in display pixels, both ends included; at scale 2 the caller converts the frame
  // itself.
  InkFound FindInk(BRect area, uint32 background) const {
    InkFound ink;
    for (int32 y = int32(area.top); y <= int32(area.bottom); ++y) {
      for (int32 x = int32(area.left); x <= int32(area.right); ++x) {
        if (display_.Pixel(window_, x, y) == background) continue;
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      }
    }
    return ink;
  }

  // Every pixel of the window outside `inside` still shows what lies under the label.
  void ExpectNothingDrawnOutside(BRect inside) const {
    for (int32 y = 0; y < 30; ++y) {
      for (int32 x = 0; x < 80; ++x) {
        if (inside.Contains(BPoint(float(x), float(y)))) continue;
        // A failed ASSERT leaves only this helper, at the first stray pixel; the calling test
        // carries on.
        ASSERT_EQ(display_.Pixel(window_, x, y), kStripWord) << x << "," << y;
      }
    }
  }

  BWindow* window_ = nullptr;
};

TEST_F(StringViewTest, RightAlignmentPutsTheLastInkOnTheRightEdgeWithNothingCut) {
  for (const char* text : {"96MB", "8192MB", "6144MB", "12GB", "0MB", "47MB"}) {
    SCOPED_TRACE(text);
    CoverageMask mask;
    DefaultFont()->Render(text, mask);
    MakeLabel(text, B_ALIGN_RIGHT);
    const InkFound ink = FindInk(kLabelFrame, kStripWord);
    ASSERT_TRUE(ink.Any());
    // The frame's last column: 10 + 38 - 1 for a strip 38 pixels wide.
    EXPECT_EQ(ink.right, 47);
    // The whole glyph box shows, with a row to spare above and below.
    EXPECT_EQ(ink.Width(), mask.Width());
    EXPECT_EQ(ink.Height(), mask.Height());
    // Together with the check on the bottom, this keeps the ink within rows 6 to 14 of a frame
    // spanning 5 to 15.
    EXPECT_GT(ink.top, 5);
    EXPECT_LT(ink.bottom, 15);
    ExpectNothingDrawnOutside(kLabelFrame);
  }
}

// On a screen of scale 2 the text is rasterised at 18 pixels, and drawn device pixel for mask
// pixel: right-aligned on the frame's last device column, whole, in the same rows.
class ScaledStringViewTest : public StringViewTest {
 protected:
  ScaledStringViewTest() : StringViewTest(2) {}
};

TEST_F(ScaledStringViewTest, TextIsRenderedAtTheDeviceSizeNotEnlarged) {
  CoverageMask mask;
  DefaultFont(2)->Render("8192MB", mask);
  CoverageMask small;
  DefaultFont(1)->Render("8192MB", small);
  // Enlarging the small mask would give exactly twice its width, so the width check below proves
  // something only if the real mask differs from that.
  ASSERT_NE(mask.Width(), 2 * small.Width()) << "the test could not tell an enlarged mask";
  // TextWidth answers in view units, so an odd number of device pixels gives a half: 71 would be
  // 35.5.
  EXPECT_FLOAT_EQ(BStringView::TextWidth("8192MB"), float(mask.Width()) / 2);

  MakeLabel("8192MB", B_ALIGN_RIGHT);
  // The label frame in device pixels: columns 10 to 47 become 2 * 10 = 20 to 2 * 47 + 1 = 95, and
  // rows 5 to 15 become 10 to 31.
  const InkFound ink = FindInk(BRect(20, 10, 95, 31), kStripWord);
  ASSERT_TRUE(ink.Any());
  EXPECT_EQ(ink.right, 95);
  // Equal sizes are what let mask pixel (0, 0) be matched with the ink's top left corner in the
  // loop below, hence ASSERT.
  ASSERT_EQ(ink.Width(), mask.Width());
  ASSERT_EQ(ink.Height(), mask.Height());
  EXPECT_GT(ink.top, 10);
  EXPECT_LT(ink.bottom, 31);
  for (int32 y = 0; y < mask.Height(); ++y) {
    for (int32 x = 0; x < mask.Width(); ++x) {
      const uint32 pixel = display_.Pixel(window_, ink.left + x, ink.top + y);
      // Partly covered pixels are passed over here; GlyphCoverageBlendsBlackOverTheParentsColour
      // deals with those.
      if (mask.At(x, y) == 0) {
        ASSERT_EQ(pixel, kStripWord) << x << "," << y;
      } else if (mask.At(x, y) == 255) {
        ASSERT_EQ(pixel, kBlackWord) << x << "," << y;
      }
    }
  }
}

// A label made before the application knows the screen's scale is rendered again for it once
// it is in a window.
TEST(ScaledStringView, ALabelMadeBeforeTheApplicationTakesTheScreensScale) {
  HeadlessDisplay display(HeadlessDisplay::Loop::Stepped, 2);
  // Made before the BApplication on purpose: the order of these statements is what the test is
  // about.
  auto* label = new BStringView(BRect(0, 0, 59, 10), "", "8192MB");
  BApplication application("application/x-vnd.kestrin-test");
  auto* window =
      new BWindow(BRect(0, 0, 59, 10), "Early", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
  window->AddChild(label);
  window->Show();
  display.Drain(window);
  CoverageMask mask;
  DefaultFont(2)->Render("8192MB", mask);
  // The 60 by 11 window is 120 by 22 device pixels. If nothing were drawn the width would come out
  // as -120, which no mask has.
  int32 left = 120, right = -1;
  for (int32 y = 0; y < 22; ++y) {
    for (int32 x = 0; x < 120; ++x) {
      if (display.Pixel(window, x, y) == kWhiteWord) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  EXPECT_EQ(right - left + 1, mask.Width());
}

TEST_F(StringViewTest, GlyphCoverageBlendsBlackOverTheParentsColour) {
  CoverageMask mask;
  DefaultFont()->Render("8192MB", mask);
  MakeLabel("8192MB", B_ALIGN_RIGHT);
  const InkFound ink = FindInk(kLabelFrame, kStripWord);
  ASSERT_EQ(ink.Width(), mask.Width());
  std::vector<std::pair<uint8, uint32>> partial;  // coverage, green
  for (int32 y = 0; y < mask.Height(); ++y) {
    for (int32 x = 0; x < mask.Width(); ++x) {
      const uint8 coverage = mask.At(x, y);
      const uint32 pixel = display_.Pixel(window_, ink.left + x, ink.top + y);
      if (coverage == 0) {
        EXPECT_EQ(pixel, kStripWord);
      } else if (coverage == 255) {
        EXPECT_EQ(pixel, kBlackWord);
      } else {
        // Blue is the low byte of a pixel and green the one above it. Yellow's green is 203, and
        // blending with black can only lower it.
        EXPECT_EQ(pixel & 0xff, 0u) << "no blue in yellow or black";
        EXPECT_LE(pixel & 0xff00, 203u << 8);
        partial.emplace_back(coverage, (pixel >> 8) & 0xff);
      }
    }
  }
  // With no partly covered pixel the comparison below would pass without checking anything.
  ASSERT_FALSE(partial.empty()) << "anti-aliased edges";
  // The more a glyph covers a pixel, the darker it is.
  std::sort(partial.begin(), partial.end());
  // Pairs sort by coverage, then by rising green, so two pixels of equal coverage pass only if
  // their green is equal too. The exact blending formula is left open.
  for (size_t i = 1; i < partial.size(); ++i)
    EXPECT_LE(partial[i].second, partial[i - 1].second) << int(partial[i].first);
}

TEST_F(StringViewTest, TextWiderThanTheFrameIsClippedToIt) {
  for (alignment align : {B_ALIGN_LEFT, B_ALIGN_RIGHT, B_ALIGN_CENTER}) {
    SCOPED_TRACE(align);
    MakeLabel("12288MB 49152MB", align);
    const InkFound ink = FindInk(kLabelFrame, kStripWord);
    // Drawn right up to both edges (give or take the gap between two glyphs), and not a pixel
    // beyond them.
    EXPECT_LE(ink.left, 11);
    // One column short of the last, 47, as 11 above is one past the first, 10.
    EXPECT_GE(ink.right, 46);
    ExpectNothingDrawnOutside(kLabelFrame);
  }
}

TEST_F(StringViewTest, LeftAndCentredTextsStartAtTheEdgeAndSitInTheMiddle) {
  MakeLabel("96MB", B_ALIGN_LEFT);
  const InkFound left = FindInk(kLabelFrame, kStripWord);
  EXPECT_LE(left.left, 11);
  MakeLabel("96MB", B_ALIGN_CENTER);
  const InkFound centred = FindInk(kLabelFrame, kStripWord);
  // Compares the gaps left and right of the ink. One pixel of difference is allowed because an odd
  // remainder can't be halved: ink 27 wide leaves 11, split as 5 and 6.
  EXPECT_LE(std::abs((centred.left - 10) - (47 - centred.right)), 1);
}

TEST_F(StringViewTest, WithoutAViewColourOfItsOwnTheLabelShowsItsParents) {
  MakeLabel("", B_ALIGN_RIGHT);
  // A default BRect contains no point, so the whole window is checked, label included.
  ExpectNothingDrawnOutside(BRect());
  auto* coloured = MakeLabel("", B_ALIGN_RIGHT);
  coloured->SetViewColor(0, 0, 255);
  // Invalidate asks for a redraw and Drain lets it happen; the pixels are read only after both.
  coloured->Invalidate();
  display_.Drain(window_);
  EXPECT_EQ(display_.Pixel(window_, 10, 5), Word(0, 0, 255));
  EXPECT_EQ(display_.Pixel(window_, 47, 15), Word(0, 0, 255));
  ExpectNothingDrawnOutside(kLabelFrame);
}

TEST_F(StringViewTest, ALabelStraightInAWindowHasTheDefaultBackground) {
  window_ = MakeWindow(BRect(0, 0, 79, 29));
  // There is no yellow parent here, so the background to compare with is white.
  window_->AddChild(new BStringView(kLabelFrame, "", "Graph Top Color",
                                    B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW));
  ShowAndDraw(window_);
  EXPECT_EQ(display_.Pixel(window_, 10, 5), kWhiteWord);
  EXPECT_TRUE(FindInk(kLabelFrame, kWhiteWord).Any());
}

TEST_F(StringViewTest, SetTextReplacesWhatWasDrawnAndTheTextIsACopy) {
  char text[] = "8192MB";
  BStringView* label = MakeLabel(text, B_ALIGN_RIGHT);
  // Changes the caller's buffer after the label was made; a label that kept the pointer would now
  // read "9192MB".
  text[0] = '9';
  EXPECT_STREQ(label->Text(), "8192MB");
  const InkFound before = FindInk(kLabelFrame, kStripWord);
  label->SetText("1MB");
  display_.Drain(window_);
  const InkFound after = FindInk(kLabelFrame, kStripWord);
  EXPECT_STREQ(label->Text(), "1MB");
  EXPECT_EQ(after.right, 47);
  // Right alignment keeps the last column in place, so a shorter text has to begin further right;
  // leftovers of the old one would hold the left edge back.
  EXPECT_GT(after.left, before.left) << "no trace of the longer text";
  const BRect all(0, 0, 79, 29);
  EXPECT_EQ(display_.ScreenPixels(window_, all), display_.Pixels(window_, all))
      << "the screen shows the same, without pieces of the old text";
  // Null is accepted and acts as an empty text: the old ink has to go as well.
  label->SetText(nullptr);
  display_.Drain(window_);
  EXPECT_FALSE(FindInk(kLabelFrame, kStripWord).Any());
  EXPECT_EQ(display_.ScreenPixels(window_, all), display_.Pixels(window_, all));
}

TEST_F(StringViewTest, MeasuresWhetherALabelTextFitsItsFrame) {
  BStringView* label = MakeLabel("", B_ALIGN_RIGHT);
  EXPECT_TRUE(label->TextFits("8192MB"));
  EXPECT_FALSE(label->TextFits("12288MB"));
  EXPECT_TRUE(label->TextFits("12GB"));
  EXPECT_LE(BStringView::TextWidth("8192MB"), float(kStripWidth));
  EXPECT_GT(BStringView::TextWidth("12288MB"), float(kStripWidth));
  EXPECT_EQ(BStringView::TextWidth(""), 0.0f);
  // StringWidth adds up per character, with no rounding or spacing between the two digits.
  EXPECT_EQ(label->StringWidth("11"), 2 * label->StringWidth("1"));
  // TextWidth measures the ink alone, so it may be narrower than StringWidth but not wider.
  EXPECT_GE(label->StringWidth("96MB"), BStringView::TextWidth("96MB"));
}

// EXPECT_EXIT runs the block in a child process, so going without fonts doesn't affect other
// tests. The result travels as the exit code: 0 only if the text measures 0 and all the label's
// pixels are yellow. The message is matched against the child's stderr.
TEST(StringViewDeathTest, WithoutAFontLabelsShowOnlyTheirBackground) {
  EXPECT_EXIT(
      {
        test::UseNoFonts();
        HeadlessDisplay display;
        BApplication app("application/x-vnd.kestrin-text-test");
        auto* window =
            new BWindow(BRect(0, 0, 39, 10), "T", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
        auto* label = new BStringView(BRect(0, 0, kStripWidth - 1, 10), "", "96MB");
        label->SetViewColor(255, 203, 0);
        window->AddChild(label);
        window->Show();
        display.Drain(window);
        bool plain = BStringView::TextWidth("96MB") == 0.0f;
        for (int32 x = 0; x < kStripWidth; ++x)
          for (int32 y = 0; y < 11; ++y) plain = plain && display.Pixel(window, x, y) == kStripWord;
        std::exit(plain ? 0 : 1);
      },
      testing::ExitedWithCode(0), "no usable sans-serif font found");
}

}  // namespace
}  // namespace kestrin
