// The hover readout of the program's main window, on the headless display at scales 1, 3 and 4:
// what the readout says, where it lies, and that it leaves the graph exact.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/MemoryReadout.h"
#include "platform/StringView.h"
#include "platform/text/DefaultFont.h"
#include "tests/app/AppTestSupport.h"
#include "view/KestrinReadout.h"

namespace {

using kestrin::test::kFedPages;
using kestrin::test::kGraphLeft;
using kestrin::test::MainWindowTest;

constexpr int32 kContentWidth = 638;
constexpr int32 kHeight = 128;
// Logical pixels from the readout box's edge to its text: the frame and the padding.
constexpr int32 kTextMargin = 3;  // to the left of the ink, and at least as much right of it
constexpr int32 kLineMargin = 2;  // above the line's top and below its bottom

int32 CeilDivide(int32 a, int32 b) { return (a + b - 1) / b; }

// Device pixels, inclusive.
struct DeviceBox {
  int32 left, top, right, bottom;
  bool Contains(int32 x, int32 y) const {
    return x >= left && x <= right && y >= top && y <= bottom;
  }
};

class ReadoutTest : public MainWindowTest, public testing::WithParamInterface<int32> {
 protected:
  // On a machine of that many pages.
  explicit ReadoutTest(int64 machinePages = kFedPages)
      : MainWindowTest(GetParam()), machinePages_(machinePages) {}
  static int32 S() { return GetParam(); }

  void SetUp() override {
    hovered_ = StartMainWindow(machinePages_);
    // The same graph, never pointed at: what the hovered one must show outside its readout.
    plain_ = BuildMainWindow();
    plain_->Show();
    display_.Drain(plain_);
  }

  // One sample in both windows, of `used` pages.
  void Sample(int64 used) {
    memory_.Set({machinePages_, used});
    display_.Pulse(hovered_);
    display_.Pulse(plain_);
  }

  // A logical point of the window, at the middle device pixel of that logical pixel.
  static BPoint Device(float x, float y) {
    return BPoint(x * float(S()) + float(S() / 2), y * float(S()) + float(S() / 2));
  }

  std::vector<uint32> Store(BWindow* window) const {
    return display_.Pixels(window,
                           BRect(0, 0, float(kContentWidth * S() - 1), float(kHeight * S() - 1)));
  }

  // Where the hovered window differs from the plain one: the readout, if any.
  std::optional<DeviceBox> Difference() const {
    const auto a = Store(hovered_);
    const auto b = Store(plain_);
    const int32 width = kContentWidth * S();
    std::optional<DeviceBox> box;
    for (int32 i = 0; i < int32(a.size()); ++i) {
      if (a[size_t(i)] == b[size_t(i)]) continue;
      const int32 x = i % width;
      const int32 y = i / width;
      if (!box) box = DeviceBox{x, y, x, y};
      box = DeviceBox{std::min(box->left, x), std::min(box->top, y), std::max(box->right, x),
                      std::max(box->bottom, y)};
    }
    return box;
  }

  // Whether the box is the readout of exactly `text` in the kit's font at this scale: a frame of
  // one logical pixel around the line with its margins (kTextMargin logical pixels from the box's
  // left edge to the ink, kLineMargin from its top edge to the line's top), the box no larger
  // than the line and its margins take in whole logical pixels; inside the frame every pixel
  // the text covers well is inked, and nothing it leaves untouched is.
  ::testing::AssertionResult ShowsText(const DeviceBox& box, const std::string& text) const {
    const kestrin::Font* font = kestrin::DefaultFont(S());
    if (font == nullptr) return ::testing::AssertionFailure() << "no font";
    kestrin::CoverageMask mask;
    font->Render(text, mask);
    const int32 s = S();
    const int32 width = box.right - box.left + 1;
    const int32 height = box.bottom - box.top + 1;
    const int32 wantWidth = s * (CeilDivide(mask.Width(), s) + 2 * kTextMargin);
    const int32 wantHeight =
        s * (CeilDivide(font->Ascent() + font->Descent(), s) + 2 * kLineMargin);
    if (width != wantWidth || height != wantHeight) {
      return ::testing::AssertionFailure()
             << "the box is " << width << " x " << height << " device pixels, not " << wantWidth
             << " x " << wantHeight;
    }
    const int32 inkLeft = kTextMargin * s;
    const int32 inkTop = kLineMargin * s + font->Ascent() + mask.ink.top;
    const BRect whole(float(box.left), float(box.top), float(box.right), float(box.bottom));
    const auto pixels = display_.Pixels(hovered_, whole);
    const uint32 fill = pixels[size_t(s * width + s)];
    for (int32 y = s; y < height - s; ++y) {
      for (int32 x = s; x < width - s; ++x) {
        const int32 mx = x - inkLeft;
        const int32 my = y - inkTop;
        const bool inMask = mx >= 0 && mx < mask.Width() && my >= 0 && my < mask.Height();
        const uint8 coverage = inMask ? mask.At(mx, my) : 0;
        const bool inked = pixels[size_t(y * width + x)] != fill;
        if (coverage == 0 ? inked : (coverage >= 64 && !inked)) {
          return ::testing::AssertionFailure()
                 << "the readout does not read \"" << text << "\" with its ink at " << inkLeft
                 << ", " << inkTop << " in the box: device pixel " << x << ", " << y
                 << (inked ? " is inked" : " is not inked");
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  static std::string Reading(int64 used, int64 ageTenths) {
    char text[96];
    FormatMemoryReadout(used, kFedPages, ageTenths, MemoryUnit{1, "MB"}, text, sizeof text);
    return text;
  }

  // The device columns of graph column `column`.
  DeviceBox ColumnOf(int32 column) const {
    const int32 x = (kGraphLeft + column) * S();
    return {x, 0, x + S() - 1, kHeight * S() - 1};
  }
  static bool Overlaps(const DeviceBox& a, const DeviceBox& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
  }
  static bool InsideGraph(const DeviceBox& box) {
    return box.left >= kGraphLeft * S() && box.right < kContentWidth * S() && box.top >= 0 &&
           box.bottom < kHeight * S();
  }

  BWindow* hovered_ = nullptr;
  BWindow* plain_ = nullptr;
  int64 machinePages_;
};

TEST_P(ReadoutTest, TellsTheHoveredColumnsReadingBesideItFollowsThePointerAndGoes) {
  // The labels read whole megabytes ("96MB"), so the readout does too.
  for (int64 i = 1; i <= 20; ++i) Sample(i * 1024);
  ASSERT_FALSE(Difference().has_value());

  // Column 590 shows the sample of 9 pulses ago, the 11th: 11264 pages of 32768.
  display_.MouseMoved(hovered_, Device(float(kGraphLeft + 590), 100));
  std::optional<DeviceBox> box = Difference();
  ASSERT_TRUE(box.has_value()) << "no readout";
  EXPECT_TRUE(ShowsText(*box, Reading(11 * 1024, 9)));
  EXPECT_EQ(Reading(11 * 1024, 9), "44 MB of 128 MB, 34%, 0.9 s ago");
  EXPECT_TRUE(InsideGraph(*box));
  EXPECT_FALSE(Overlaps(*box, ColumnOf(590)));
  const DeviceBox low = *box;

  // Higher up and further left (at the right edge there is no room beside it on the right).
  display_.MouseMoved(hovered_, Device(float(kGraphLeft + 598), 20));
  box = Difference();
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(ShowsText(*box, Reading(19 * 1024, 1)));
  EXPECT_LT(box->top, low.top);
  EXPECT_TRUE(InsideGraph(*box));
  EXPECT_FALSE(Overlaps(*box, ColumnOf(598)));

  // A pulse under the still pointer: the column there now holds the next sample, and outside
  // the readout every pixel is the graph's.
  Sample(21 * 1024);
  box = Difference();
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(ShowsText(*box, Reading(20 * 1024, 1)));
  EXPECT_FALSE(Overlaps(*box, ColumnOf(598)));

  // Over columns not sampled yet there is nothing to tell, up to the oldest sample's: 21 samples
  // fill columns 579 to 599.
  for (const int32 unsampled : {100, 578}) {
    display_.MouseMoved(hovered_, Device(float(kGraphLeft + unsampled), 64));
    EXPECT_FALSE(Difference().has_value()) << "a readout over column " << unsampled;
  }
  display_.MouseMoved(hovered_, Device(float(kGraphLeft + 579), 64));
  box = Difference();
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(ShowsText(*box, Reading(1024, 20)));

  display_.MouseMoved(hovered_, Device(float(kGraphLeft + 595), 64));
  ASSERT_TRUE(Difference().has_value());
  display_.MouseExited(hovered_);
  EXPECT_FALSE(Difference().has_value()) << "the readout stayed after the pointer left";
  EXPECT_EQ(display_.ScreenPixels(
                hovered_, BRect(0, 0, float(kContentWidth * S() - 1), float(kHeight * S() - 1))),
            Store(plain_));
}

TEST_P(ReadoutTest, OverTheLabelStripTellsTheNewestSample) {
  for (int64 i = 1; i <= 5; ++i) Sample(i * 4096);
  // Over a label and over the strip's plain colour alike.
  for (const BPoint where : {Device(20, 34), Device(5, 50)}) {
    display_.MouseMoved(hovered_, where);
    const std::optional<DeviceBox> box = Difference();
    ASSERT_TRUE(box.has_value()) << where.x << ", " << where.y;
    EXPECT_TRUE(ShowsText(*box, Reading(5 * 4096, 0)));
    EXPECT_EQ(Reading(5 * 4096, 0), "80 MB of 128 MB, 63%, now");
    EXPECT_TRUE(InsideGraph(*box));
    EXPECT_FALSE(Overlaps(*box, ColumnOf(599)));
  }
  // From the strip into the graph and out of the window.
  display_.MouseMoved(hovered_, Device(float(kGraphLeft + 597), 50));
  EXPECT_TRUE(ShowsText(*Difference(), Reading(3 * 4096, 2)));
  display_.MouseExited(hovered_);
  EXPECT_FALSE(Difference().has_value());
}

// The box is dark on light ground and light on dark ground, as the graph under it is, wherever
// the newest column (the last one shaded) differs from it, and whatever the ground was when the
// box last lay there: first the left half of the graph is empty (the light background alone)
// and the right half full (the dark graph alone); then the left half is full and the right half
// half full, light above the middle and dark below it.
TEST_P(ReadoutTest, IsDarkOnLightGroundAndLightOnDarkGround) {
  constexpr uint32 kDarkFill = 0x181818;
  constexpr uint32 kLightFill = 0xFAFAFA;
  const auto expectFill = [this](int32 column, float y, uint32 fill) {
    display_.MouseMoved(hovered_, Device(float(kGraphLeft + column), y));
    const std::optional<DeviceBox> box = Difference();
    ASSERT_TRUE(box.has_value()) << "column " << column << ", row " << y;
    EXPECT_EQ(display_.Pixel(hovered_, box->left + S(), box->top + S()), fill)
        << "column " << column << ", row " << y;
  };
  for (int32 i = 0; i < 600; ++i) Sample(i < 300 ? 0 : kFedPages);
  expectFill(100, 64, kDarkFill);
  expectFill(400, 64, kLightFill);
  expectFill(560, 64, kLightFill);  // no room on its right: the box lies left of it
  for (int32 i = 0; i < 600; ++i) Sample(i < 300 ? kFedPages : kFedPages / 2);
  expectFill(100, 64, kLightFill);
  expectFill(400, 20, kDarkFill);
  expectFill(400, 110, kLightFill);
}

// The window partly off the screen's right edge, as a user may leave it: only its left 224
// columns (the strip and 186 of the graph) on screen, the pointer at its column 188. There is
// no room for the box right of the pointer on screen, nor left of it within the graph: it lies
// left of the pointer, partly over the strip, wholly on screen; and so after a pulse has moved
// the graph's part of it (the column under the pointer is then as old as before). With the
// window's lower part off screen as well, the box keeps to the rows on screen.
TEST_P(ReadoutTest, StaysWithinThePartOfTheWindowOnScreen) {
  const BRect frame = hovered_->Frame();
  constexpr int32 kPointerColumn = 188;  // in the window
  constexpr int32 kColumn = kPointerColumn - kGraphLeft;
  struct Case {
    const char* name;
    int32 rowsOnScreen;
    float pointerRow;
  };
  const Case cases[] = {{"off the right edge", kHeight, 64}, {"and the bottom", 70, 66}};
  for (int32 i = 0; i < 600; ++i) Sample(8192);
  for (const Case& c : cases) {
    display_.SizeScreen(hovered_, (int32(frame.left) + 224) * S(),
                        (int32(frame.top) + c.rowsOnScreen) * S());
    display_.MouseMoved(hovered_, Device(float(kPointerColumn), c.pointerRow));
    for (const char* when : {"", " after a pulse"}) {
      const std::optional<DeviceBox> box = Difference();
      ASSERT_TRUE(box.has_value()) << c.name << when;
      EXPECT_TRUE(ShowsText(*box, Reading(8192, 599 - kColumn))) << c.name << when;
      EXPECT_LT(box->right, 224 * S()) << c.name << when << ": off the screen's edge";
      EXPECT_LT(box->bottom, c.rowsOnScreen * S()) << c.name << when << ": off the screen's edge";
      EXPECT_LT(box->left, kGraphLeft * S()) << c.name << ": the box fit in the graph";
      EXPECT_FALSE(Overlaps(*box, ColumnOf(kColumn))) << c.name << when;
      Sample(8192);
    }
  }
  display_.MouseExited(hovered_);
  EXPECT_FALSE(Difference().has_value()) << "the readout stayed over the strip";
}

INSTANTIATE_TEST_SUITE_P(Scales, ReadoutTest, testing::Values(1, 3, 4),
                         [](const auto& info) { return std::to_string(info.param) + "x"; });

// Where the box goes for each part of the window on screen, in the graph's coordinates (the
// strip reaching 38 pixels left of it): right of the pointer, else left of the column, the
// first wholly on screen; when neither is, as if all of the window were.
TEST(KestrinReadoutPlacementTest, TheFirstPlaceBesideThePointerThatIsOnScreen) {
  const BRect graph(0, 0, 599, 127);
  struct Case {
    const char* name;
    BRect onScreen;  // invalid: all of it
    BPoint pointer;
    bool rightOfPointer;
    float top;  // -1: centred on the pointer
  };
  const Case cases[] = {
      {"all on screen", BRect(), BPoint(100, 60), true, -1},
      {"no room right in the graph", BRect(), BPoint(590, 60), false, -1},
      {"off the right edge", BRect(-38, 0, 185, 127), BPoint(162, 60), false, -1},
      {"off the left edge", BRect(300, 0, 599, 127), BPoint(310, 60), true, -1},
      {"off the top edge", BRect(-38, 50, 599, 127), BPoint(300, 52), true, 50},
      {"too little on screen", BRect(-38, 0, 100, 127), BPoint(90, 60), true, -1},
  };
  for (const Case& c : cases) {
    KestrinReadout readout(1);
    const int32 column = int32(c.pointer.x);
    readout.Show("32 MB of 128 MB, 25%, 43.7 s ago", column, c.pointer, {graph, 38, c.onScreen});
    ASSERT_TRUE(readout.IsShown()) << c.name;
    const BRect box = readout.Box();
    if (c.rightOfPointer) {
      EXPECT_EQ(box.left, c.pointer.x + KestrinReadout::kRightOfPointer) << c.name;
    } else {
      EXPECT_EQ(box.right, float(column - KestrinReadout::kLeftOfPointer)) << c.name;
    }
    const float height = box.bottom - box.top + 1;
    EXPECT_EQ(box.top, c.top >= 0 ? c.top : c.pointer.y - std::floor(height / 2)) << c.name;
    const bool fits = !c.onScreen.IsValid() || c.onScreen.Contains(box);
    EXPECT_EQ(fits, std::string(c.name) != "too little on screen") << c.name;
  }
}

// 24 GB, whose labels are too wide in megabytes ("18432MB"): gigabytes, and so is the readout.
class LargerMachineReadoutTest : public ReadoutTest {
 protected:
  static constexpr int64 kPagesPerGigabyte = 262144;
  LargerMachineReadoutTest() : ReadoutTest(24 * kPagesPerGigabyte) {}

  std::string TopLabel() const {
    for (int32 i = 0; BView* child = hovered_->ChildAt(i); ++i) {
      if (child == GraphOf(hovered_) || child->CountChildren() == 0) continue;
      if (const auto* label = dynamic_cast<const BStringView*>(child->ChildAt(0))) {
        return label->Text();
      }
    }
    return {};
  }
};

TEST_P(LargerMachineReadoutTest, SpeaksInTheLabelsUnit) {
  ASSERT_EQ(TopLabel(), "18GB");
  const int64 used = (94 * kPagesPerGigabyte + 5) / 10;  // 9.4 GB
  for (int i = 0; i < 3; ++i) Sample(used);
  display_.MouseMoved(hovered_, Device(float(kGraphLeft + 599), 64));
  const std::optional<DeviceBox> box = Difference();
  ASSERT_TRUE(box.has_value()) << "no readout";
  char expected[96];
  FormatMemoryReadout(used, machinePages_, 0, MemoryUnit{1024, "GB"}, expected, sizeof expected);
  ASSERT_STREQ(expected, "9.4 GB of 24.0 GB, 39%, now");
  EXPECT_TRUE(ShowsText(*box, expected));
}

INSTANTIATE_TEST_SUITE_P(Scales, LargerMachineReadoutTest, testing::Values(1, 3),
                         [](const auto& info) { return std::to_string(info.param) + "x"; });

}  // namespace
