#include "platform/ColorControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "tests/support/HeadlessTest.h"

namespace kestrin {
namespace {

using test::Word;

constexpr uint32 kColourMessage = FourCharCode("col3");
constexpr BPoint kControlAt(10, 20);

constexpr int32 Pack(int32 red, int32 green, int32 blue) {
  return int32((uint32(red) << 24) | (uint32(green) << 16) | (uint32(blue) << 8));
}

// A view that keeps every message it gets, and on which thread it got it.
class Recorder : public BView {
 public:
  Recorder() : BView(BRect(0, 0, 9, 9), "recorder", B_FOLLOW_NONE, 0) {}

  void MessageReceived(BMessage* message) override {
    messages.push_back(*message);
    onLoopThread.push_back(Looper() != nullptr && Looper()->IsLoopThread());
    threads.push_back(std::this_thread::get_id());
  }

  std::vector<int32> Values() const {
    std::vector<int32> values;
    for (const BMessage& message : messages)
      values.push_back(message.FindInt32(kControlValueField));
    return values;
  }

  std::vector<BMessage> messages;
  std::vector<bool> onLoopThread;
  std::vector<std::thread::id> threads;
};

// The picker in one window, sending to a recorder in another, as the settings window's pickers
// send to the graph in the main window.
class ColorControlTest : public test::HeadlessTest {
 protected:
  explicit ColorControlTest(HeadlessDisplay::Loop loop = HeadlessDisplay::Loop::Stepped,
                            int32 scale = 1)
      : test::HeadlessTest(loop, scale) {
    targetWindow_ = MakeWindow(BRect(0, 0, 19, 19));
    recorder_ = new Recorder;
    targetWindow_->AddChild(recorder_);
    pickerWindow_ = MakeWindow(BRect(0, 0, 299, 99));
    auto* message = new BMessage(kColourMessage);
    message->AddString("slot", "graph top");
    control_ = new BColorControl(kControlAt, B_CELLS_32x8, 4.0f, "c3", message, false);
    EXPECT_EQ(control_->SetTarget(recorder_, nullptr), B_OK);
    pickerWindow_->AddChild(control_);
    ShowAndDraw(pickerWindow_);
    ShowAndDraw(targetWindow_);
  }

  // Window coordinates of a point of the control.
  static BPoint InWindow(BPoint local) { return local + kControlAt; }

  BPoint OnRamp(BColorControl::Channel channel, int32 value) const {
    const BRect ramp = control_->RampFrame(channel);
    return InWindow(BPoint(ramp.left + float(value), ramp.top + 2));
  }

  BPoint OnCell(int32 index) const {
    return InWindow(control_->CellFrame(index).LeftTop() + BPoint(1, 1));
  }

  void Click(BPoint where) {
    display_.MouseDown(pickerWindow_, where);
    display_.MouseUp(pickerWindow_, where);
  }

  // What the target window has been sent so far.
  std::vector<int32> Sent() {
    display_.Drain(targetWindow_);
    return recorder_->Values();
  }

  BWindow* targetWindow_;
  Recorder* recorder_;
  BWindow* pickerWindow_;
  BColorControl* control_;
};

TEST_F(ColorControlTest, FitsTheRowOfTheSettingsWindow) {
  const BRect frame = control_->Frame();
  EXPECT_EQ(frame.LeftTop(), kControlAt);
  EXPECT_LE(frame.Width() + 1, 300);
  EXPECT_LE(frame.Height() + 1, 55);
  EXPECT_EQ(control_->CellFrame(0), BRect(0, 0, 3, 3));
  EXPECT_EQ(control_->CellFrame(255), BRect(124, 28, 127, 31));
  for (auto channel : {BColorControl::kRed, BColorControl::kGreen, BColorControl::kBlue}) {
    const BRect ramp = control_->RampFrame(channel);
    EXPECT_EQ(ramp.IntegerWidth() + 1, 256) << "one pixel per value";
    EXPECT_TRUE(control_->Bounds().Contains(ramp));
    EXPECT_GT(ramp.top, 31);
  }
  EXPECT_TRUE(control_->Bounds().Contains(control_->SwatchFrame()));
}

TEST_F(ColorControlTest, AClickOnARampSetsThatChannelAndSendsOneCopyOfTheMessage) {
  control_->SetValue(Pack(51, 102, 153));
  Click(OnRamp(BColorControl::kRed, 200));
  ASSERT_EQ(Sent(), std::vector<int32>{Pack(200, 102, 153)});
  const BMessage& sent = recorder_->messages[0];
  EXPECT_EQ(sent.what, kColourMessage);
  EXPECT_STREQ(sent.FindString("slot"), "graph top");
  EXPECT_EQ(control_->Value(), Pack(200, 102, 153));
  EXPECT_EQ(control_->Message()->HasField(kControlValueField), false)
      << "the control's own stays as given";
  Click(OnRamp(BColorControl::kRed, 200));
  EXPECT_EQ(Sent().size(), 1u) << "the same value again is no change";
}

TEST_F(ColorControlTest, ADragSendsOneMessagePerNewValueAndFollowsOnlyItsRamp) {
  control_->SetValue(Pack(0, 0, 0));
  const BRect green = control_->RampFrame(BColorControl::kGreen);
  display_.MouseDown(pickerWindow_, OnRamp(BColorControl::kGreen, 10));
  display_.MouseMoved(pickerWindow_, OnRamp(BColorControl::kGreen, 10));
  display_.MouseMoved(pickerWindow_, OnRamp(BColorControl::kGreen, 11) + BPoint(0, 1));
  display_.MouseMoved(pickerWindow_, OnRamp(BColorControl::kGreen, 13));
  // Off the ramp, over the blue one and out of the control: still green, by x alone.
  display_.MouseMoved(pickerWindow_, OnRamp(BColorControl::kBlue, 14));
  display_.MouseMoved(pickerWindow_, InWindow(BPoint(green.left + 20, 90)));
  display_.MouseMoved(pickerWindow_, InWindow(BPoint(600, green.top)));
  display_.MouseMoved(pickerWindow_, InWindow(BPoint(700, green.top)));
  display_.MouseMoved(pickerWindow_, InWindow(BPoint(-40, green.top)));
  display_.MouseUp(pickerWindow_, InWindow(BPoint(-40, green.top)));
  display_.MouseMoved(pickerWindow_, OnRamp(BColorControl::kGreen, 99));
  EXPECT_EQ(Sent(),
            (std::vector<int32>{Pack(0, 10, 0), Pack(0, 11, 0), Pack(0, 13, 0), Pack(0, 14, 0),
                                Pack(0, 20, 0), Pack(0, 255, 0), Pack(0, 0, 0)}));
  EXPECT_EQ(control_->Value(), Pack(0, 0, 0));
}

TEST_F(ColorControlTest, CellsAreQuickPicksThatADragRunsOver) {
  const int32 red = 3;  // first hue, pure
  const int32 green = 10 * 8 + 3;
  const int32 white = 240;
  const int32 black = 255;
  EXPECT_EQ(BColorControl::CellColor(red), (rgb_color{255, 0, 0, 255}));
  EXPECT_EQ(BColorControl::CellColor(green), (rgb_color{0, 255, 0, 255}));
  EXPECT_EQ(BColorControl::CellColor(white), (rgb_color{255, 255, 255, 255}));
  EXPECT_EQ(BColorControl::CellColor(black), (rgb_color{0, 0, 0, 255}));
  display_.MouseDown(pickerWindow_, OnCell(red));
  display_.MouseMoved(pickerWindow_, OnCell(red) + BPoint(1, 1));
  display_.MouseMoved(pickerWindow_, OnCell(green));
  display_.MouseMoved(pickerWindow_, InWindow(BPoint(-30, 13)));  // beyond the cells: nearest
  const BRect cells = control_->CellFrame(0) | control_->CellFrame(255);
  display_.MouseMoved(pickerWindow_, InWindow(BPoint(cells.right + 30, 13)));  // the row's last
  display_.MouseUp(pickerWindow_, InWindow(BPoint(cells.right + 30, 13)));
  Click(OnCell(black));
  const rgb_color last = BColorControl::CellColor(31 * 8 + 3);
  EXPECT_EQ(Sent(), (std::vector<int32>{Pack(255, 0, 0), Pack(0, 255, 0), Pack(255, 0, 0),
                                        Pack(last.red, last.green, last.blue), Pack(0, 0, 0)}));
}

TEST_F(ColorControlTest, SetValueSendsNothingAndIgnoresTheLowByte) {
  control_->SetValue(int32(0x336699FF));
  EXPECT_EQ(control_->Value(), Pack(0x33, 0x66, 0x99));
  EXPECT_EQ(control_->ValueAsColor(), (rgb_color{0x33, 0x66, 0x99, 255}));
  control_->SetValue(rgb_color{255, 203, 0, 0});
  EXPECT_EQ(control_->Value(), int32(0xFFCB0000));
  display_.Drain(pickerWindow_);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ColorControlTest, EveryChannelValueIsOneClickAwaySoEveryColourIsReachable) {
  for (int32 v = 0; v < 256; ++v) {
    const int32 red = v, green = 255 - v, blue = (v * 7 + 3) % 256;
    Click(OnRamp(BColorControl::kRed, red));
    Click(OnRamp(BColorControl::kGreen, green));
    Click(OnRamp(BColorControl::kBlue, blue));
    ASSERT_EQ(control_->Value(), Pack(red, green, blue)) << v;
  }
}

TEST_F(ColorControlTest, OnlyThePrimaryButtonPicks) {
  display_.MouseDown(pickerWindow_, OnRamp(BColorControl::kRed, 77), B_SECONDARY_MOUSE_BUTTON);
  display_.MouseMoved(pickerWindow_, OnRamp(BColorControl::kRed, 78));
  display_.MouseUp(pickerWindow_, OnRamp(BColorControl::kRed, 78));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(control_->Value(), 0);
}

TEST_F(ColorControlTest, TheTargetMustBeInAWindowWhenItIsSet) {
  Recorder loose;
  EXPECT_EQ(control_->SetTarget(&loose, nullptr), B_BAD_VALUE);
  EXPECT_EQ(control_->SetTarget(&loose, targetWindow_), B_BAD_VALUE);
  BLooper* looper = nullptr;
  EXPECT_EQ(control_->Target(&looper), recorder_) << "a refused target leaves the old one";
  EXPECT_EQ(looper, targetWindow_);
}

TEST_F(ColorControlTest, WithoutAMessageNothingIsSent) {
  control_->SetMessage(nullptr);
  Click(OnRamp(BColorControl::kBlue, 5));
  EXPECT_EQ(control_->Value(), Pack(0, 0, 5));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ColorControlTest, ShowsTheColourItsChannelsAndWhereEachRampStands) {
  control_->SetValue(Pack(255, 203, 0));
  display_.Drain(pickerWindow_);
  const auto pixel = [&](BPoint local) {
    const BPoint at = InWindow(local);
    return display_.Pixel(pickerWindow_, int32(at.x), int32(at.y));
  };
  const BRect swatch = control_->SwatchFrame();
  EXPECT_EQ(pixel(BPoint(swatch.left + 5, swatch.top + 5)), Word(255, 203, 0));
  const BRect red = control_->RampFrame(BColorControl::kRed);
  const BRect blue = control_->RampFrame(BColorControl::kBlue);
  EXPECT_EQ(pixel(BPoint(red.left + 100, red.top)), Word(100, 203, 0));
  EXPECT_EQ(pixel(BPoint(blue.left + 100, blue.bottom)), Word(255, 203, 100));
  // The notch around the blue ramp's value 0 and the green one's 203: the value's own column
  // keeps its colour, its neighbours contrast with it.
  EXPECT_EQ(pixel(BPoint(blue.left, blue.top)), Word(255, 203, 0));
  EXPECT_EQ(pixel(BPoint(blue.left + 1, blue.top)), Word(0, 0, 0));
  const BRect green = control_->RampFrame(BColorControl::kGreen);
  EXPECT_EQ(pixel(BPoint(green.left + 202, green.top)), Word(0, 0, 0));
  EXPECT_EQ(pixel(BPoint(green.left + 204, green.top)), Word(0, 0, 0));
  // The outline around the ramps, left and right of every row, with nothing drawn over it.
  const uint32 outline = Word(96, 96, 96);
  for (auto channel : {BColorControl::kRed, BColorControl::kGreen, BColorControl::kBlue}) {
    const BRect ramp = control_->RampFrame(channel);
    SCOPED_TRACE(int(channel));
    EXPECT_EQ(pixel(BPoint(0, ramp.top)), outline);
    EXPECT_EQ(pixel(BPoint(ramp.right + 1, ramp.bottom)), outline);
  }
  // Numbers are drawn: some pixels right of the swatch are ink.
  int32 inked = 0;
  for (int32 y = 0; y <= int32(swatch.bottom); ++y)
    for (int32 x = int32(swatch.right) + 2; x < int32(control_->Bounds().right); ++x)
      inked += pixel(BPoint(float(x), float(y))) != Word(255, 255, 255);
  EXPECT_GT(inked, 30);
}

class ScaledColorControlTest : public ColorControlTest {
 protected:
  ScaledColorControlTest() : ColorControlTest(HeadlessDisplay::Loop::Stepped, 2) {}
};

// At 2x the channels' names and numbers are drawn at the device pixels of their place, names at
// its left, numbers against its right, and nothing between it and the swatch.
TEST_F(ScaledColorControlTest, DrawsTheNumbersInTheirPlace) {
  control_->SetValue(Pack(255, 203, 0));
  display_.Drain(pickerWindow_);
  constexpr int32 kScale = 2;
  const BRect swatch = control_->SwatchFrame();
  const int32 swatchEnd = (int32(swatch.right) + 1) * kScale;
  const int32 end = (int32(control_->Bounds().right) + 1) * kScale;
  std::vector<int32> inkedColumns(size_t(end), 0);
  for (int32 y = 0; y < (int32(swatch.bottom) + 1) * kScale; ++y)
    for (int32 x = swatchEnd; x < end; ++x)
      inkedColumns[size_t(x)] += display_.Pixel(pickerWindow_, int32(kControlAt.x) * kScale + x,
                                                int32(kControlAt.y) * kScale + y) !=
                                 Word(255, 255, 255);
  int32 first = end, last = -1;
  for (int32 x = swatchEnd; x < end; ++x) {
    if (inkedColumns[size_t(x)] == 0) continue;
    first = std::min(first, x);
    last = std::max(last, x);
  }
  // The place of the numbers: 8 px right of the swatch, 36 px wide.
  const int32 left = (int32(swatch.right) + 1 + 8) * kScale;
  const int32 right = left + 36 * kScale;
  EXPECT_GE(first, left);
  EXPECT_LE(first, left + 2 * kScale) << "the names start at the left";
  EXPECT_LT(last, right);
  EXPECT_GE(last, right - 2 * kScale) << "the numbers end at the right";
}

class ThreadedColorControlTest : public ColorControlTest {
 protected:
  ThreadedColorControlTest() : ColorControlTest(HeadlessDisplay::Loop::Threaded) {}
};

TEST_F(ThreadedColorControlTest, MessagesReachTheTargetOnItsWindowsThread) {
  display_.MouseDown(pickerWindow_, OnRamp(BColorControl::kRed, 1));
  display_.MouseMoved(pickerWindow_, OnRamp(BColorControl::kRed, 2));
  display_.MouseUp(pickerWindow_, OnRamp(BColorControl::kRed, 2));
  ASSERT_EQ(Sent(), (std::vector<int32>{Pack(1, 0, 0), Pack(2, 0, 0)}));
  for (size_t i = 0; i < recorder_->messages.size(); ++i) {
    EXPECT_TRUE(recorder_->onLoopThread[i]);
    EXPECT_NE(recorder_->threads[i], std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace kestrin
