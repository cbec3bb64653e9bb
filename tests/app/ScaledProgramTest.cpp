// The program on a display of 2 and 3 device pixels per logical pixel (and 1 where a rule holds
// at every scale): the same window, only sharper.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ShadeSample.h"
#include "platform/ColorControl.h"
#include "platform/StringView.h"
#include "tests/app/AppTestSupport.h"

namespace {

using kestrin::test::DefaultGraphColors;
using kestrin::test::kFedPages;
using kestrin::test::MainWindowTest;

constexpr uint32 kStripPixel = 0x00FFCB00;

class ScaledProgramTest : public MainWindowTest, public testing::WithParamInterface<int32> {
 protected:
  ScaledProgramTest() : MainWindowTest(GetParam()) {}

  static int32 Scale() { return GetParam(); }
  // A logical coordinate's last device pixel: still that logical pixel.
  static float LastDevicePixel(float logical) { return logical * Scale() + (Scale() - 1); }

  BWindow* Relaunch() {
    BMessage relaunch(B_SILENT_RELAUNCH);
    application_.MessageReceived(&relaunch);
    for (int32 i = 0; BWindow* window = application_.WindowAt(i); ++i) {
      if (std::string(window->Title()) == "Kestrin Settings") {
        display_.Drain(window);
        return window;
      }
    }
    return nullptr;
  }
};

// The S device columns of one sample, 128 S rows, as the general shading writes them; row by
// row, as the display reads an area back.
std::vector<uint32> SampleShaded(float previous, float next, int32 scale) {
  std::vector<uint32> sample(size_t(scale) * size_t(ShadeSampleRows(scale)));
  const auto colors = DefaultGraphColors();
  ShadeSample(previous, next, colors.data(), sample.data(), scale, scale);
  return sample;
}

TEST_P(ScaledProgramTest, WindowsAreTheirLogicalSizeAndPlaceTimesTheScale) {
  const float s = float(Scale());
  BWindow* window = StartMainWindow();
  EXPECT_EQ(window->Frame(), BRect(100, 100, 737, 227));  // the program's view is unchanged
  EXPECT_EQ(display_.ScreenFrame(window),
            BRect(100 * s, 100 * s, 100 * s + 638 * s - 1, 100 * s + 128 * s - 1));
  EXPECT_EQ(GraphOf(window)->Frame(), BRect(38, 0, 637, 127));

  BWindow* settings = Relaunch();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->Frame(), BRect(100, 100, 399, 399));
  EXPECT_EQ(display_.ScreenFrame(settings),
            BRect(100 * s, 100 * s, 100 * s + 300 * s - 1, 100 * s + 300 * s - 1));
}

TEST_P(ScaledProgramTest, EachSampleIsScaleDeviceColumnsShadedAtTheDeviceResolution) {
  const int32 s = Scale();
  BWindow* window = StartMainWindow();
  // 38.5 pixels of 128: a line between device rows at scale 2, through one at scale 3.
  memory_.Set({kFedPages, 256 * 38 + 128});
  display_.Pulse(window, 3);
  const int32 right = 638 * s;  // the window's device width
  const auto readSample = [&](int32 fromRight) {
    const float left = float(right - fromRight * s);
    return display_.Pixels(window, BRect(left, 0, left + float(s) - 1, 128.0f * float(s) - 1));
  };
  EXPECT_EQ(readSample(1), SampleShaded(38.5f, 38.5f, s));
  EXPECT_EQ(readSample(2), SampleShaded(38.5f, 38.5f, s));
  EXPECT_EQ(readSample(3), SampleShaded(0.0f, 38.5f, s));  // the first: up from nothing
  // Older than the first sample: what a new history holds.
  EXPECT_EQ(readSample(4), std::vector<uint32>(size_t(s) * size_t(ShadeSampleRows(s)), 0u));
  // What the screen shows is what was shaded: the scroll moved whole samples.
  const BRect graph(float(38 * s), 0, float(right - 1), float(128 * s - 1));
  EXPECT_EQ(display_.ScreenPixels(window, graph), display_.Pixels(window, graph));
}

TEST_P(ScaledProgramTest, APickerCellOrRampPositionIsTheSameAtEveryDevicePixelOfIt) {
  StartMainWindow();
  BWindow* settings = Relaunch();
  ASSERT_NE(settings, nullptr);
  auto* picker = dynamic_cast<BColorControl*>(settings->FindView("c3"));
  ASSERT_NE(picker, nullptr);

  // A click on the last device pixel of a cell takes that cell's colour.
  constexpr int32 kCell = 77;
  const BRect cell = picker->ConvertToWindow(picker->CellFrame(kCell));
  const BPoint corner(LastDevicePixel(cell.right), LastDevicePixel(cell.bottom));
  display_.MouseDown(settings, corner);
  display_.MouseUp(settings, corner);
  const rgb_color color = BColorControl::CellColor(kCell);
  EXPECT_EQ(picker->ValueAsColor(), color);

  // A drag along the green ramp sets the value under the pointer, first or last device pixel.
  const BRect ramp = picker->ConvertToWindow(picker->RampFrame(BColorControl::kGreen));
  const float y = LastDevicePixel(ramp.top);
  display_.MouseDown(settings, BPoint(ramp.left * float(Scale()), y));
  EXPECT_EQ(picker->ValueAsColor().green, 0);
  display_.MouseMoved(settings, BPoint(LastDevicePixel(ramp.left + 200), y));
  EXPECT_EQ(picker->ValueAsColor().green, 200);
  display_.MouseUp(settings, BPoint((ramp.left + 255) * float(Scale()), y));
  EXPECT_EQ(picker->ValueAsColor(), (rgb_color{color.red, 255, color.blue, 255}));
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledProgramTest, testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "x"; });

struct LabelMarginCase {
  int32 scale;
  int32 maxPages;
  std::vector<std::string> texts;
};

void PrintTo(const LabelMarginCase& c, std::ostream* out) {
  *out << c.maxPages << " pages at scale " << c.scale;
}

class LabelMarginTest : public MainWindowTest, public testing::WithParamInterface<LabelMarginCase> {
 protected:
  LabelMarginTest() : MainWindowTest(GetParam().scale) {}
};

// Left and right of every label, S device columns of the strip's colour: no ink touches the
// window's edge or the graph, and each label does show some ink.
TEST_P(LabelMarginTest, LabelsKeepTheStripColourEitherSideOfTheirInk) {
  const int32 s = GetParam().scale;
  BWindow* window = StartMainWindow(GetParam().maxPages);
  EXPECT_EQ(LabelTexts(window), GetParam().texts);

  for (int32 y = 0; y < 128 * s; ++y) {
    for (int32 x : {0, s - 1, 37 * s, 38 * s - 1}) {
      ASSERT_EQ(display_.Pixel(window, x, y), kStripPixel) << x << "," << y;
    }
  }
  for (int32 label = 0; label < 3; ++label) {
    const float top = float((29 + 32 * label) * s);
    const auto pixels =
        display_.Pixels(window, BRect(0, top, float(38 * s - 1), top + 11.0f * s - 1));
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), kStripPixel), ptrdiff_t(pixels.size()))
        << "label " << label << " shows nothing";
  }
}

// The texts are chosen as they fit at scale 1 and drawn the same at every scale: 24 GB's lowest
// mark "6025MB" fills the strip's 38 columns at 9 pixels, so it reads "5.9GB" at 18 and 27 too,
// though the larger glyphs would fit it.
INSTANTIATE_TEST_SUITE_P(
    Scales, LabelMarginTest,
    testing::Values(LabelMarginCase{1, 6169600, {"17.7GB", "11.8GB", "5.9GB"}},
                    LabelMarginCase{2, 6169600, {"17.7GB", "11.8GB", "5.9GB"}},
                    LabelMarginCase{3, 6169600, {"17.7GB", "11.8GB", "5.9GB"}},
                    LabelMarginCase{1, 4194304, {"12GB", "8GB", "4GB"}},
                    LabelMarginCase{2, 4194304, {"12GB", "8GB", "4GB"}},
                    LabelMarginCase{1, 32768, {"96MB", "64MB", "32MB"}},
                    LabelMarginCase{3, 32768, {"96MB", "64MB", "32MB"}},
                    LabelMarginCase{1, 1 << 30, {"3TB", "2TB", "1TB"}},
                    LabelMarginCase{2, 1 << 30, {"3TB", "2TB", "1TB"}},
                    LabelMarginCase{3, 1 << 30, {"3TB", "2TB", "1TB"}}));

}  // namespace
