// What views draw, and what the window shows of it: copying, bitmaps, clipping to the update
// area, view colours, coverage blending, and the screen kept in step with the backing store.

#include <algorithm>
#include <random>

#include "platform/Bitmap.h"
#include "tests/kit/KitTestSupport.h"

namespace kestrin::test {
namespace {

constexpr uint32 kMarker = 0xABCDEF;
// What a window shows where no view covers it: the default view colour.
constexpr uint32 kUncovered = 0xFFFFFF;

// A view of 20 x 10 pixels at (5, 3) in its window, painted with a pattern; whatever it is asked
// to draw later comes out as kMarker, so the pixels tell copied from invalidated.
class CopyBitsCases : public HeadlessTest {
 protected:
  static uint32 Pattern(int x, int y) { return Word(uint8(x), uint8(y), 1); }

  void SetUp() override {
    window_ = MakeWindow(BRect(0, 0, 39, 19));
    view_ = new ScriptedView(BRect(5, 3, 24, 12), B_WILL_DRAW);
    view_->onDraw = [this](ScriptedView& v, BRect update) {
      for (int y = int(update.top); y <= int(update.bottom); ++y) {
        for (int x = int(update.left); x <= int(update.right); ++x) {
          const uint32 word = painted_ ? kMarker : Pattern(x, y);
          v.SetHighColor(uint8(word >> 16), uint8(word >> 8), uint8(word));
          v.FillRect(BRect(x, y, x, y));
        }
      }
    };
    window_->AddChild(view_);
    ShowAndDraw(window_);
    painted_ = true;
  }

  BWindow* window_ = nullptr;
  ScriptedView* view_ = nullptr;
  bool painted_ = false;
};

TEST_F(CopyBitsCases, MovesWhatHasASourceInTheViewAndRedrawsTheRest) {
  struct Case {
    const char* what;
    BRect source;
    BRect destination;
  };
  const Case cases[] = {
      {"left by one, source past the right edge", BRect(1, 0, 20, 9), BRect(0, 0, 19, 9)},
      {"right and down, overlapping", BRect(0, 0, 15, 6), BRect(3, 2, 18, 8)},
      {"up by four", BRect(0, 4, 19, 9), BRect(0, 0, 19, 5)},
      {"source above the view", BRect(2, -6, 9, -1), BRect(2, 2, 9, 7)},
      {"destination partly outside", BRect(0, 0, 9, 9), BRect(15, 5, 24, 14)},
      {"source partly left of the view", BRect(-4, 0, 5, 9), BRect(6, 0, 15, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    painted_ = false;
    view_->Invalidate();
    display_.Drain(window_);
    painted_ = true;

    view_->CopyBits(c.source, c.destination);
    display_.Drain(window_);

    const int dx = int(c.destination.left - c.source.left);
    const int dy = int(c.destination.top - c.source.top);
    const BRect bounds = view_->Bounds();
    const std::vector<uint32> shown = display_.Pixels(window_, BRect(5, 3, 24, 12));
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 20; ++x) {
        const BPoint from(float(x - dx), float(y - dy));
        uint32 expected = Pattern(x, y);
        if (c.destination.Contains(BPoint(float(x), float(y)))) {
          expected = bounds.Contains(from) ? Pattern(int(from.x), int(from.y)) : kMarker;
        }
        ASSERT_EQ(shown[size_t(y * 20 + x)], expected) << "x " << x << " y " << y;
      }
    }
    // Nothing outside the view was touched.
    EXPECT_EQ(display_.Pixel(window_, 4, 3), kUncovered);
    EXPECT_EQ(display_.Pixel(window_, 25, 12), kUncovered);
    EXPECT_EQ(display_.ScreenPixels(window_, BRect(0, 0, 39, 19)),
              display_.Pixels(window_, BRect(0, 0, 39, 19)));
  }
}

// A 10 x 4 bitmap whose every pixel tells where it came from, and a view of its size.
class DrawBitmapTest : public HeadlessTest {
 protected:
  void SetUp() override {
    window_ = MakeWindow(BRect(0, 0, 9, 3));
    view_ = new ScriptedView(BRect(0, 0, 9, 3), B_WILL_DRAW, rgb_color{0, 0, 0xEE, 255});
    window_->AddChild(view_);
    auto* bits = static_cast<uint32*>(bitmap_.Bits());
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 10; ++x)
        bits[y * bitmap_.BytesPerRow() / 4 + x] = Word(9, uint8(x), uint8(y));
    }
  }

  BWindow* window_ = nullptr;
  ScriptedView* view_ = nullptr;
  BBitmap bitmap_{BRect(0, 0, 9, 3), B_RGB32};
};

TEST_F(DrawBitmapTest, EmptyOrOutsideRectanglesDrawNothingAndOtherSizesAreNotScaled) {
  const uint32 viewColor = Word(0, 0, 0xEE);
  view_->onDraw = [this](ScriptedView& v, BRect) {
    v.DrawBitmap(&bitmap_, BRect(0, 0, -1, 3), BRect(0, 0, -1, 3));  // empty
    v.DrawBitmap(&bitmap_, BRect(5, 0, 4, 3), BRect(0, 0, 9, 3));    // empty source
    v.DrawBitmap(&bitmap_, BRect(0, 0, 9, 3), BRect(4, 0, 3, 3));    // empty destination
    v.DrawBitmap(&bitmap_, BRect(20, 0, 29, 3), BRect(0, 0, 9, 3));  // source outside
    v.DrawBitmap(nullptr, BRect(0, 0, 9, 3), BRect(0, 0, 9, 3));
  };
  ShowAndDraw(window_);
  for (uint32 pixel : display_.Pixels(window_, BRect(0, 0, 9, 3))) ASSERT_EQ(pixel, viewColor);

  view_->onDraw = [this](ScriptedView& v, BRect) {
    // Source columns 8-11, of which 10 and 11 lie outside the bitmap.
    v.DrawBitmap(&bitmap_, BRect(8, 0, 11, 0), BRect(0, 0, 3, 0));
    // Two pixels into 4 x 2: they land at its top-left, the rest stays as it was.
    v.DrawBitmap(&bitmap_, BRect(2, 2, 3, 2), BRect(6, 2, 9, 3));
    // 4 x 2 into two pixels: cut to them.
    v.DrawBitmap(&bitmap_, BRect(4, 1, 7, 2), BRect(0, 2, 1, 2));
  };
  view_->Invalidate();
  display_.Drain(window_);
  const uint32 o = viewColor;
  const std::vector<uint32> rows[4] = {
      {Word(9, 8, 0), Word(9, 9, 0), o, o, o, o, o, o, o, o},
      {o, o, o, o, o, o, o, o, o, o},
      {Word(9, 4, 1), Word(9, 5, 1), o, o, o, o, Word(9, 2, 2), Word(9, 3, 2), o, o},
      {o, o, o, o, o, o, o, o, o, o},
  };
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(display_.Pixels(window_, BRect(0, y, 9, y)), rows[y]) << "row " << y;
  }
}

TEST_F(HeadlessTest, DrawIsClippedToTheUpdateArea) {
  BWindow* window = MakeWindow(BRect(0, 0, 9, 9));
  auto* view = new ScriptedView(BRect(0, 0, 9, 9), B_WILL_DRAW);
  rgb_color paint{255, 0, 0, 255};
  view->onDraw = [&paint](ScriptedView& v, BRect) {
    v.SetHighColor(paint);
    v.FillRect(v.Bounds().InsetByCopy(-5, -5));  // far beyond the view and the update
    v.StrokeLine(BPoint(-3, -3), BPoint(12, 12));
  };
  window->AddChild(view);
  ShowAndDraw(window);
  paint = {0, 0, 255, 255};
  view->updates.clear();
  view->Invalidate(BRect(2, 2, 4, 3));
  display_.Drain(window);

  ASSERT_EQ(view->updates.size(), 1u);
  EXPECT_EQ(view->updates[0], BRect(2, 2, 4, 3));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inUpdate = x >= 2 && x <= 4 && y >= 2 && y <= 3;
      EXPECT_EQ(display_.Pixel(window, x, y), inUpdate ? Word(0, 0, 255) : Word(255, 0, 0))
          << "x " << x << " y " << y;
    }
  }
}

TEST_F(HeadlessTest, ViewsAreFilledWithTheirViewColourUnlessTransparent) {
  BWindow* window = MakeWindow(BRect(0, 0, 29, 9));
  auto* strip = new BView(BRect(0, 0, 19, 9), "strip", B_FOLLOW_NONE, 0);
  strip->SetViewColor(255, 203, 0);
  auto* see_through = new ScriptedView(BRect(2, 2, 5, 5), B_WILL_DRAW);
  auto* green = new ScriptedView(BRect(10, 2, 13, 5), B_WILL_DRAW, rgb_color{0, 200, 0, 255});
  green->onDraw = [](ScriptedView& v, BRect) {
    v.SetHighColor(1, 2, 3);
    v.FillRect(BRect(0, 0, 0, 0));
  };
  strip->AddChild(see_through);
  strip->AddChild(green);
  window->AddChild(strip);
  ShowAndDraw(window);

  EXPECT_EQ(display_.Pixel(window, 0, 0), Word(255, 203, 0));
  EXPECT_EQ(display_.Pixel(window, 3, 3), Word(255, 203, 0));  // the strip shows through
  EXPECT_EQ(see_through->updates.size(), 1u);                  // and it still drew
  EXPECT_EQ(display_.Pixel(window, 10, 2), Word(1, 2, 3));
  EXPECT_EQ(display_.Pixel(window, 11, 3), Word(0, 200, 0));
  EXPECT_EQ(display_.Pixel(window, 25, 5), kUncovered);  // no view there
}

TEST_F(HeadlessTest, CoverageBlendsInLinearLightAndStaysInsideTheView) {
  BWindow* window = MakeWindow(BRect(0, 0, 259, 3));
  // 256 coverage steps of white over black in row 1, a mask wider than the view in row 2.
  std::vector<uint8> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[size_t(i)] = uint8(i);
  const std::vector<uint8> solid(300 * 3, 255);
  auto* view = new ScriptedView(BRect(0, 0, 255, 3), B_WILL_DRAW, rgb_color{0, 0, 0, 255});
  view->onDraw = [&](ScriptedView& v, BRect) {
    v.FillCoverage(BPoint(0, 1), ramp.data(), 256, 1, 256, rgb_color{255, 255, 255, 255});
    v.FillCoverage(BPoint(-20, 2), solid.data(), 300, 3, 300, rgb_color{10, 20, 30, 255});
  };
  window->AddChild(view);
  ShowAndDraw(window);

  const std::vector<uint32> row = display_.Pixels(window, BRect(0, 1, 255, 1));
  EXPECT_EQ(row.front(), 0u);
  EXPECT_EQ(row.back(), 0xFFFFFFu);
  for (size_t i = 1; i < row.size(); ++i) {
    ASSERT_GE(row[i] & 0xFF, row[i - 1] & 0xFF) << i;
    ASSERT_EQ(row[i] >> 16, row[i] & 0xFF);  // grey stays grey
  }
  // Half the light of white is about 188 in sRGB, not 128.
  EXPECT_NEAR(double(row[128] & 0xFF), 188.0, 1.0);
  EXPECT_EQ(display_.Pixel(window, 0, 2), Word(10, 20, 30));
  EXPECT_EQ(display_.Pixel(window, 255, 3), Word(10, 20, 30));
  EXPECT_EQ(display_.Pixel(window, 256, 2), kUncovered);  // outside the view
  EXPECT_EQ(display_.Pixel(window, 5, 0), 0u);
}

// Random drawing and copying, cycle after cycle: the screen (which sees only what is presented,
// with copies replayed) must always show exactly the backing store.
TEST_F(HeadlessTest, ScreenFollowsTheBackingStoreThroughCopiesAndExposes) {
  BWindow* window = MakeWindow(BRect(0, 0, 63, 47));
  auto* view = new ScriptedView(BRect(4, 4, 59, 43), B_WILL_DRAW, rgb_color{9, 9, 9, 255});
  std::mt19937 random(7);
  const auto coordinate = [&random](int low, int high) {
    return float(std::uniform_int_distribution<int>(low, high)(random));
  };
  view->onDraw = [&](ScriptedView& v, BRect update) {
    v.SetHighColor(uint8(random()), uint8(random()), uint8(random()));
    v.FillRect(update);
  };
  window->AddChild(view);
  ShowAndDraw(window);
  const BRect all(0, 0, 63, 47);
  for (int cycle = 0; cycle < 300; ++cycle) {
    for (int op = 0; op < 3; ++op) {
      const float x = coordinate(-8, 60), y = coordinate(-8, 44);
      const float w = coordinate(0, 30), h = coordinate(0, 30);
      switch (random() % 4) {
        case 0:
          view->CopyBits(
              BRect(x, y, x + w, y + h),
              BRect(x, y, x + w, y + h).OffsetByCopy(coordinate(-9, 9), coordinate(-9, 9)));
          break;
        case 1:
          view->SetHighColor(uint8(random()), 0, uint8(random()));
          view->FillRect(BRect(x, y, x + w, y + h));
          break;
        case 2: view->Invalidate(BRect(x, y, x + w, y + h)); break;
        case 3:
          if (cycle % 10 == 0) display_.Expose(window, BRect(x, y, x + w, y + h));
          break;
      }
    }
    display_.Drain(window);
    ASSERT_EQ(display_.ScreenPixels(window, all), display_.Pixels(window, all)) << cycle;
  }
}

TEST_F(HeadlessTest, PresentsOncePerTurnAndOnlyWhenSomethingChanged) {
  BWindow* window = MakeWindow(BRect(0, 0, 9, 9));
  auto* view = new ScriptedView(BRect(0, 0, 9, 9), B_WILL_DRAW | B_PULSE_NEEDED);
  view->onPulse = [](ScriptedView& v) {
    v.CopyBits(BRect(1, 0, 10, 9), BRect(0, 0, 9, 9));
    v.FillRect(BRect(0, 0, 1, 1));
  };
  window->AddChild(view);
  ShowAndDraw(window);
  const int64 before = display_.PresentCount(window);
  display_.Drain(window);
  EXPECT_EQ(display_.PresentCount(window), before);
  display_.Pulse(window, 4);
  EXPECT_EQ(display_.PresentCount(window), before + 4);
  EXPECT_EQ(view->pulses, 4);
}

}  // namespace
}  // namespace kestrin::test
