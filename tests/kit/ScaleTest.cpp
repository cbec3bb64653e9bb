// The kit on displays of several device pixels per logical pixel: what views draw in logical
// pixels comes out as S x S blocks of the same picture, bitmaps made at the display's scale are
// copied sharp, and pointer positions come back as the logical pixel they fall in.

#include <gtest/gtest.h>

#include <vector>

#include "platform/Bitmap.h"
#include "platform/Screen.h"
#include "tests/kit/KitTestSupport.h"

namespace kestrin::test {
namespace {

constexpr BRect kWindowFrame(10, 20, 49, 39);  // 40 x 20 logical pixels
constexpr BRect kContent(0, 0, 39, 19);

// A bitmap of logical size 6 x 4 at the given scale, each memory pixel its own colour.
std::unique_ptr<BBitmap> PatternBitmap(int32 scale) {
  auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, 5, 3), B_RGB32, false, false, scale);
  auto* bits = static_cast<uint32*>(bitmap->Bits());
  for (int32 y = 0; y < bitmap->PixelHeight(); ++y) {
    for (int32 x = 0; x < bitmap->PixelWidth(); ++x) {
      bits[y * bitmap->BytesPerRow() / 4 + x] = Word(uint8(40 * x), uint8(50 * y), 7);
    }
  }
  return bitmap;
}

// Every logical drawing operation once, then scrolls: the device pixels of the window's
// content, row by row, on a display of the given scale.
std::vector<uint32> DrawnAtScale(int32 scale) {
  HeadlessDisplay display(HeadlessDisplay::Loop::Stepped, scale);
  BApplication application("application/x-vnd.kestrin-test");
  auto* window = new BWindow(kWindowFrame, "Scaled", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
  const auto bitmap = PatternBitmap(1);
  auto* view = new ScriptedView(BRect(2, 1, 37, 18), B_WILL_DRAW, rgb_color{10, 20, 30, 255});
  view->onDraw = [&bitmap](ScriptedView& v, BRect) {
    v.SetHighColor(200, 0, 0);
    v.FillRect(BRect(1, 1, 5, 3));
    v.StrokeRect(BRect(7, 1, 12, 6));
    v.StrokeLine(BPoint(14, 1), BPoint(20, 9));
    v.DrawBitmap(bitmap.get(), BPoint(22, 2));
    const uint8 mask[] = {0, 64, 128, 255, 255, 128, 64, 0};
    v.FillCoverage(BPoint(1, 10), mask, 4, 2, 4, rgb_color{255, 255, 255, 255});
  };
  window->AddChild(view);
  window->Show();
  display.Drain(window);
  view->CopyBits(BRect(1, 0, 35, 17), BRect(0, 0, 34, 17));
  display.Drain(window);
  // Scrolls as a strip chart makes them, the right-most column drawn afresh each time, so the
  // store keeps the view's band as a ring turned by whole logical columns.
  for (int32 i = 0; i < 5; ++i) {
    view->CopyBits(BRect(2, 0, 37, 17), BRect(0, 0, 35, 17));
    display.Drain(window);
  }
  const float s = float(scale);
  const BRect device(0, 0, 40 * s - 1, 20 * s - 1);
  std::vector<uint32> pixels = display.Pixels(window, device);
  EXPECT_EQ(display.ScreenPixels(window, device), pixels) << "the screen lags at scale " << scale;
  EXPECT_EQ(display.ScreenFrame(window), BRect(10 * s, 20 * s, 50 * s - 1, 40 * s - 1));
  return pixels;
}

TEST(ScaledDrawing, EveryLogicalPixelBecomesABlockOfScaleByScaleDevicePixels) {
  const std::vector<uint32> logical = DrawnAtScale(1);
  for (int32 scale : {2, 3}) {
    SCOPED_TRACE(scale);
    const std::vector<uint32> device = DrawnAtScale(scale);
    const int32 width = 40 * scale;
    for (int32 y = 0; y < 20 * scale; ++y) {
      for (int32 x = 0; x < width; ++x) {
        ASSERT_EQ(device[size_t(y * width + x)], logical[size_t(y / scale * 40 + x / scale)])
            << "device " << x << "," << y;
      }
    }
  }
}

// A bitmap at the display's scale is copied memory pixel for device pixel; its logical bounds
// and the rectangles the view gives stay logical.
TEST(ScaledDrawing, ABitmapAtTheDisplaysScaleIsCopiedOneToOne) {
  constexpr int32 kScale = 3;
  HeadlessDisplay display(HeadlessDisplay::Loop::Stepped, kScale);
  BApplication application("application/x-vnd.kestrin-test");
  ASSERT_EQ(BScreen().Scale(), kScale);
  const auto bitmap = PatternBitmap(kScale);
  EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 5, 3));
  EXPECT_EQ(bitmap->PixelWidth(), 18);
  EXPECT_EQ(bitmap->PixelHeight(), 12);
  auto* window = new BWindow(kContent, "Sharp", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
  auto* view = new ScriptedView(kContent, B_WILL_DRAW, rgb_color{0, 0, 0, 255});
  // Logical columns 1-4 of the bitmap to (11, 5): device columns 3-14 to (33, 15).
  view->onDraw = [&bitmap](ScriptedView& v, BRect) {
    v.DrawBitmap(bitmap.get(), BRect(1, 0, 4, 3), BRect(11, 5, 14, 8));
  };
  window->AddChild(view);
  window->Show();
  display.Drain(window);
  const auto* bits = static_cast<const uint32*>(bitmap->Bits());
  for (int32 y = 0; y < 12; ++y) {
    for (int32 x = 3; x < 15; ++x) {
      ASSERT_EQ(display.Pixel(window, 30 + x, 15 + y), bits[y * 18 + x]) << x << "," << y;
    }
  }
  EXPECT_EQ(display.Pixel(window, 32, 15), 0u);
  EXPECT_EQ(display.Pixel(window, 45, 15), 0u);
}

TEST(ScaledDrawing, BitmapsOfAnUnsupportedScaleAreEmpty) {
  for (int32 scale : {0, -1, BScreen::kMaxScale + 1}) {
    EXPECT_EQ(BBitmap(BRect(0, 0, 9, 9), B_RGB32, false, false, scale).InitCheck(), B_BAD_VALUE)
        << scale;
  }
  EXPECT_EQ(BBitmap(BRect(0, 0, 9, 9), B_RGB32, false, false, 4).BitsLength(), 40 * 40 * 4);
}

// Device pixels of the pointer become the logical pixel they lie in, also left of and above
// the window while a view holds the pointer.
class ScaledMouseTest : public HeadlessTestOf<BApplication> {
 protected:
  ScaledMouseTest() : HeadlessTestOf(HeadlessDisplay::Loop::Stepped, 2) {}

  struct Pointer : ScriptedView {
    Pointer() : ScriptedView(BRect(10, 5, 29, 14), 0) {}
    void MouseDown(BPoint where) override { seen.push_back(where); }
    void MouseMoved(BPoint where, uint32, const BMessage*) override { seen.push_back(where); }
    void MouseUp(BPoint where) override { seen.push_back(where); }
    std::vector<BPoint> seen;
  };
};

TEST_F(ScaledMouseTest, PointerPositionsAreFloorDividedByTheScale) {
  BWindow* window = MakeWindow(kContent);
  auto* view = new Pointer;
  window->AddChild(view);
  ShowAndDraw(window);
  display_.MouseDown(window, BPoint(20, 10));   // the view's (0, 0): its first device pixel
  display_.MouseMoved(window, BPoint(59, 29));  // logical (29, 14): the view's last pixel
  display_.MouseMoved(window, BPoint(-1, -3));  // just left of and above the window
  display_.MouseUp(window, BPoint(21, 11));
  const std::vector<BPoint> expected{BPoint(0, 0), BPoint(19, 9), BPoint(-11, -7), BPoint(0, 0)};
  EXPECT_EQ(view->seen, expected);
  // A press on the last device pixel left of the view does not reach it.
  display_.MouseDown(window, BPoint(19, 10));
  EXPECT_EQ(view->seen.size(), expected.size());
}

}  // namespace
}  // namespace kestrin::test
