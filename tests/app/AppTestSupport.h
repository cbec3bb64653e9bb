#pragma once
// What the program's headless tests share: the tests' own font set-up, a fed page count, and a
// stepped display with the program's application object on it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/KestrinApplication.h"
#include "app/KestrinMainWindow.h"
#include "core/ShadeColumn.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"
#include "platform/testing/HeadlessDisplay.h"
#include "view/KestrinView.h"

namespace kestrin_test {

// Only the DejaVu fonts, whatever the machine has: label widths and glyphs are then the same
// everywhere. Must happen before the kit opens its font, which it keeps.
inline const bool kFontsConfigured = setenv("FONTCONFIG_FILE", KESTRIN_TEST_FONTS_CONF, 1) == 0;

// The page counts the next get_system_info calls report.
inline system_info fedMemory{32768, 0};
inline void FedMemorySource(system_info& info) { info = fedMemory; }

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override { kestrin::SetSystemInfoSource(FedMemorySource); }
  void TearDown() override { kestrin::SetSystemInfoSource(nullptr); }

  // Start-up as main() does it, up to showing the window and turning its loop once.
  BWindow* StartMainWindow(int32 maxPages) {
    fedMemory = {maxPages, 0};
    BWindow* window = BuildMainWindow();
    window->Show();
    display_.Drain(window);
    return window;
  }

  static KestrinView* GraphOf(BWindow* window) {
    return dynamic_cast<KestrinView*>(window->FindView("Kestrin View"));
  }

  kestrin::HeadlessDisplay display_;
  KestrinApplication application_;
};

inline std::vector<KestrinColor> DefaultColors() {
  return {KestrinColor(255, 255, 255), KestrinColor(255, 203, 0), KestrinColor(51, 102, 153),
          KestrinColor(0, 0, 0)};
}

// One graph column as the view must shade it.
inline std::vector<uint32> Shaded(float previous, float next,
                                  const std::vector<KestrinColor>& colors = DefaultColors()) {
  std::vector<uint32> column(kShadeColumnRows);
  ShadeColumn(previous, next, colors.data(), column.data(), 1);
  return column;
}

}  // namespace kestrin_test
