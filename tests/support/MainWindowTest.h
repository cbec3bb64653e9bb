#pragma once
// The program on the headless display: its application object and its main window as start-up
// builds it, with the page counts fed by the test.

#include <string>
#include <vector>

#include "app/KestrinApplication.h"
#include "app/KestrinMainWindow.h"
#include "app/LabelStrip.h"
#include "app/MainWindowGeometry.h"
#include "tests/support/FakeSystemInfo.h"
#include "tests/support/HeadlessTest.h"
#include "view/KestrinView.h"

namespace kestrin::test {

// So a height in pixels is exactly used pages / 256.
inline constexpr int32 kFedPages = 32768;
inline constexpr float kPagesPerPixel = float(kFedPages) / KestrinView::kRows;

// Where the graph sits in the main window: right of the label strip.
inline constexpr int32 kGraphLeft = main_window::kGraphLeft;

class MainWindowTest : public HeadlessTestOf<KestrinApplication> {
 protected:
  // On a display of that many device pixels per logical pixel.
  explicit MainWindowTest(int32 scale = 1)
      : HeadlessTestOf(HeadlessDisplay::Loop::Stepped, scale) {}

  // Start-up as main() does it, up to showing the window and turning its loop once. The labels
  // are made for maxPages; nothing of the machine's memory is read.
  BWindow* StartMainWindow(int64 maxPages = kFedPages) {
    memory_.Set({maxPages, 0});
    BWindow* window = BuildMainWindow();
    window->Show();
    display_.Drain(window);
    return window;
  }

  static KestrinView* GraphOf(BWindow* window) {
    return dynamic_cast<KestrinView*>(window->FindView(KestrinView::kName));
  }
  static LabelStrip* StripOf(BWindow* window) {
    return dynamic_cast<LabelStrip*>(window->FindView(LabelStrip::kName));
  }
  // The strip's labels' texts, top to bottom.
  static std::vector<std::string> LabelTexts(BWindow* window) {
    std::vector<std::string> texts;
    if (const LabelStrip* strip = StripOf(window)) {
      for (const BStringView* label : strip->Labels()) texts.emplace_back(label->Text());
    }
    return texts;
  }

  FakeSystemInfo memory_;
};

}  // namespace kestrin::test
