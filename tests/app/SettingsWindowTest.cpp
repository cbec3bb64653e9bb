#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/KestrinSettingsWindow.h"
#include "platform/ColorControl.h"
#include "platform/StringView.h"
#include "tests/app/AppTestSupport.h"

namespace {

using kestrin::test::MainWindowTest;
using kestrin::test::Shaded;

struct Row {
  const char* label;
  BRect labelFrame;
  const char* picker;
  BPoint pickerTopLeft;
  int32 value;
};

const Row kRows[] = {
    {"Background Top Color", BRect(0, 0, 299, 19), "c1", BPoint(0, 20),
     static_cast<int32>(0xFFFFFF00u)},
    {"Background Bottom Color", BRect(0, 75, 299, 94), "c2", BPoint(0, 95),
     static_cast<int32>(0xFFCB0000u)},
    {"Graph Top Color", BRect(0, 150, 299, 169), "c3", BPoint(0, 170), 0x33669900},
    {"Graph Bottom Color", BRect(0, 225, 299, 244), "c4", BPoint(0, 245), 0x00000000},
};

class SettingsTest : public MainWindowTest {
 protected:
  void SetUp() override { main_ = StartMainWindow(); }

  // What a second start of the program delivers to the running one.
  void Relaunch() {
    BMessage relaunch(B_SILENT_RELAUNCH);
    application_.MessageReceived(&relaunch);
  }

  // What the windows posted to the application, delivered as the application's loop would.
  void DeliverApplicationMessages() {
    struct Access : BApplication {
      static kestrin::LoopControl& LoopOf(BLooper& looper) {
        return (looper.*static_cast<kestrin::LoopControl& (BLooper::*)()>(&Access::Loop))();
      }
    };
    Access::LoopOf(application_).DispatchQueued();
  }

  BWindow* SettingsWindow() const {
    for (int32 i = 0; BWindow* window = application_.WindowAt(i); ++i) {
      if (std::string(window->Title()) == "Kestrin Settings") return window;
    }
    return nullptr;
  }

  BWindow* main_ = nullptr;
};

TEST_F(SettingsTest, StartUpOpensNoSettingsWindow) {
  EXPECT_EQ(application_.CountWindows(), 1);
  EXPECT_EQ(SettingsWindow(), nullptr);
}

TEST_F(SettingsTest, RelaunchOpensTheSettingsWindowOnceAndThenBringsItToTheFront) {
  Relaunch();
  BWindow* settings = SettingsWindow();
  ASSERT_NE(settings, nullptr);
  display_.Drain(settings);
  EXPECT_TRUE(display_.IsMapped(settings));
  EXPECT_EQ(settings->Frame(), BRect(100, 100, 399, 399));
  // Not resizable, not zoomable, asynchronous controls: closable, so that it can be put away.
  EXPECT_EQ(settings->Flags(), 0x00080042u);

  const int32 activations = display_.ActivateCount(settings);
  Relaunch();
  display_.Drain(settings);
  EXPECT_EQ(application_.CountWindows(), 2);
  EXPECT_EQ(display_.ActivateCount(settings), activations + 1);
}

// Closing the settings only puts them away: the window, its pickers and what was picked live
// on, and the next start shows them again and brings them to the front. The main window still
// quits the program when closed.
TEST_F(SettingsTest, ClosingPutsTheSettingsAwayUntilTheNextRelaunch) {
  Relaunch();
  BWindow* settings = SettingsWindow();
  ASSERT_NE(settings, nullptr);
  display_.Drain(settings);
  auto* picker = dynamic_cast<BColorControl*>(settings->ChildAt(1));
  ASSERT_NE(picker, nullptr);
  picker->SetValue(0x11223300);

  for (int round = 0; round < 2; ++round) {
    display_.Close(settings);
    display_.Close(settings);  // a second request while hidden changes nothing
    display_.Drain(settings);
    EXPECT_FALSE(display_.IsMapped(settings)) << round;
    EXPECT_TRUE(settings->IsHidden()) << round;
    EXPECT_EQ(SettingsWindow(), settings) << round;

    const int32 activations = display_.ActivateCount(settings);
    Relaunch();
    display_.Drain(settings);
    EXPECT_EQ(SettingsWindow(), settings) << round;
    EXPECT_TRUE(display_.IsMapped(settings)) << round;
    EXPECT_EQ(display_.ActivateCount(settings), activations + 1) << round;
    EXPECT_EQ(picker->Value(), 0x11223300) << round;
  }
  EXPECT_EQ(application_.CountWindows(), 2);
}

// The presses in the graph window that open the settings: a right-click or a double-click,
// never a single left or middle click, whether over the graph or the label strip. Each press
// lies far from the one before, so no two make a double-click however slow the machine.
TEST_F(SettingsTest, ARightClickInTheGraphWindowOpensTheSettingsASingleLeftOrMiddleOneDoesNot) {
  struct Case {
    const char* name;
    BPoint where;  // in the window
    uint32 buttons;
    bool opens;
  };
  const Case cases[] = {
      {"left, over the graph", BPoint(300, 64), B_PRIMARY_MOUSE_BUTTON, false},
      {"middle, over the graph", BPoint(500, 20), B_TERTIARY_MOUSE_BUTTON, false},
      {"left, over the strip", BPoint(10, 50), B_PRIMARY_MOUSE_BUTTON, false},
      {"middle, over the strip", BPoint(30, 110), B_TERTIARY_MOUSE_BUTTON, false},
      {"right, over the graph", BPoint(200, 100), B_SECONDARY_MOUSE_BUTTON, true},
  };
  for (const Case& c : cases) {
    display_.MouseDown(main_, c.where, c.buttons);
    display_.MouseUp(main_, c.where);
    DeliverApplicationMessages();
    EXPECT_EQ(SettingsWindow() != nullptr, c.opens) << c.name;
  }
}

// A second start whose request arrives just as the graph window is ending (it was closed, and
// the application has not yet quit or let go of it) must not open settings whose pickers would
// send to a window that takes no more messages, nor show again the ones put away.
TEST_F(SettingsTest, ARelaunchAsTheGraphWindowEndsOpensNoSettings) {
  display_.Close(main_);
  display_.Drain(main_);
  ASSERT_EQ(application_.WindowAt(0), main_) << "the ended window must still be listed here";
  Relaunch();
  EXPECT_EQ(SettingsWindow(), nullptr);
  EXPECT_EQ(application_.CountWindows(), 1);
}

TEST_F(SettingsTest, ARelaunchAsTheGraphWindowEndsLeavesTheSettingsPutAway) {
  Relaunch();
  BWindow* settings = SettingsWindow();
  ASSERT_NE(settings, nullptr);
  display_.Close(settings);
  display_.Drain(settings);
  display_.Close(main_);
  display_.Drain(main_);
  Relaunch();
  display_.Drain(settings);
  EXPECT_TRUE(settings->IsHidden());
  EXPECT_FALSE(display_.IsMapped(settings));
}

TEST_F(SettingsTest, FourRowsOfLabelAndPickerTargetingTheGraph) {
  auto* settings = new KestrinSettingsWindow(GraphOf(main_));
  ASSERT_EQ(settings->CountChildren(), 8);
  for (int32 row = 0; row < 4; ++row) {
    const Row& want = kRows[row];
    auto* label = dynamic_cast<BStringView*>(settings->ChildAt(2 * row));
    auto* picker = dynamic_cast<BColorControl*>(settings->ChildAt(2 * row + 1));
    ASSERT_NE(label, nullptr) << row;
    ASSERT_NE(picker, nullptr) << row;
    EXPECT_STREQ(label->Text(), want.label);
    EXPECT_EQ(label->Frame(), want.labelFrame);
    EXPECT_EQ(label->Alignment(), B_ALIGN_LEFT);
    EXPECT_STREQ(picker->Name(), want.picker);
    EXPECT_EQ(picker->Frame().LeftTop(), want.pickerTopLeft);
    EXPECT_EQ(picker->Layout(), B_CELLS_32x8);
    EXPECT_EQ(picker->CellSize(), 4.0f);
    EXPECT_EQ(picker->Value(), want.value) << std::hex << picker->Value();
    EXPECT_EQ(picker->Message()->what, kBackgroundTopColorMessage + row);
    BLooper* looper = nullptr;
    EXPECT_EQ(picker->Target(&looper), GraphOf(main_));
    EXPECT_EQ(looper, main_);
  }
  settings->Quit();
}

std::optional<int32> PureRedCell() {
  for (int32 index = 0; index < 256; ++index) {
    if (BColorControl::CellColor(index) == rgb_color{255, 0, 0, 255}) return index;
  }
  return std::nullopt;
}

TEST_F(SettingsTest, PickingPureRedForTheGraphTopColoursOnlyLaterColumns) {
  const auto red = PureRedCell();
  ASSERT_TRUE(red.has_value()) << "the picker offers no pure red cell";
  memory_.Set({32768, 8192});  // a height of 32 pixels
  display_.Pulse(main_, 1);    // x 637: 0 to 32, default colours
  Relaunch();
  BWindow* settings = SettingsWindow();
  ASSERT_NE(settings, nullptr);
  auto* picker = dynamic_cast<BColorControl*>(settings->FindView("c3"));
  const BRect cell = picker->ConvertToWindow(picker->CellFrame(*red));
  const BPoint middle((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  display_.MouseDown(settings, middle);
  display_.MouseUp(settings, middle);
  EXPECT_EQ(picker->Value(), static_cast<int32>(0xFF000000u));

  memory_.Set({32768, 16384});  // 64 pixels
  display_.Pulse(main_, 1);     // the message first, then the new column
  auto colors = kestrin::test::DefaultGraphColors();
  colors[2] = KestrinColor(255, 0, 0);
  const auto older = Shaded(0.0f, 32.0f);
  const auto newer = Shaded(32.0f, 64.0f, colors);
  for (int32 y = 0; y < KestrinView::kRows; ++y) {
    ASSERT_EQ(display_.Pixel(main_, 636, y), older[y]) << "row " << y;
    ASSERT_EQ(display_.Pixel(main_, 637, y), newer[y]) << "row " << y;
  }
  EXPECT_NE(newer, Shaded(32.0f, 64.0f));  // the check can tell the two colours apart
}

// Once colours are kept, a picker must show what the graph holds, not the defaults.
TEST_F(SettingsTest, ThePickersStartAtTheColoursTheGraphHolds) {
  KestrinView* graph = GraphOf(main_);
  graph->SetColors({rgb_color{1, 2, 3, 255}, rgb_color{4, 5, 6, 255}, rgb_color{7, 8, 9, 255},
                    rgb_color{10, 11, 12, 255}});
  BMessage message(kGraphBottomColorMessage);
  message.AddInt32(kColorValueField, static_cast<int32>(0x336699FFu));
  main_->PostMessage(message, graph);
  display_.Drain(main_);
  auto* settings = new KestrinSettingsWindow(graph);
  const int32 want[] = {0x01020300, 0x04050600, 0x07080900, 0x33669900};
  for (int32 row = 0; row < 4; ++row) {
    auto* picker = dynamic_cast<BColorControl*>(settings->ChildAt(2 * row + 1));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->Value(), want[row]) << row << ": " << std::hex << picker->Value();
  }
  settings->Quit();
}

}  // namespace
