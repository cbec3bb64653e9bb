#include "app/KestrinSettingsWindow.h"

#include <iterator>

#include "core/KestrinColor.h"
#include "platform/ColorControl.h"
#include "platform/StringView.h"
#include "platform/Window.h"
#include "view/KestrinView.h"

namespace {

struct PickerRow {
  const char* label;
  const char* name;
  uint32 what;
};

// In the order of the graph's colour slots.
constexpr PickerRow kRows[] = {
    {"Background Top Color", "c1", kBackgroundTopColorMessage},
    {"Background Bottom Color", "c2", kBackgroundBottomColorMessage},
    {"Graph Top Color", "c3", kGraphTopColorMessage},
    {"Graph Bottom Color", "c4", kGraphBottomColorMessage},
};

// The colours the graph holds now; its window's thread may be changing them.
KestrinView::Colors ColorsOf(KestrinView* graph) {
  BWindow* window = graph->Window();
  if (window == nullptr) return graph->CurrentColors();
  kestrin::ScopedLock lock(*window);
  return graph->CurrentColors();
}

constexpr float kRowHeight = 75;
constexpr float kLabelHeight = 20;
constexpr float kCellSide = 4.0f;

// The control value 0xRRGGBB00 of a colour, as it comes back out of the linear form.
int32 ControlValue(const KestrinColor& color) {
  const rgb_color display = color;
  return static_cast<int32>((uint32(display.red) << 24) + (uint32(display.green) << 16) +
                            (uint32(display.blue) << 8));
}

}  // namespace

KestrinSettingsWindow::KestrinSettingsWindow(KestrinView* target)
    : BWindow(BRect(100, 100, 399, 399), "Kestrin Settings", B_TITLED_WINDOW_LOOK,
              B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS,
              B_CURRENT_WORKSPACE) {
  const KestrinView::Colors initial = ColorsOf(target);
  float top = 0;
  for (size_t slot = 0; slot < std::size(kRows); ++slot) {
    const PickerRow& row = kRows[slot];
    AddChild(new BStringView(BRect(0, top, 299, top + kLabelHeight - 1), "", row.label,
                             B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW));
    auto* picker = new BColorControl(BPoint(0, top + kLabelHeight), B_CELLS_32x8, kCellSide,
                                     row.name, new BMessage(row.what), false);
    picker->SetTarget(target, nullptr);
    picker->SetValue(ControlValue(KestrinColor(initial[slot])));
    AddChild(picker);
    top += kRowHeight;
  }
}

KestrinSettingsWindow::~KestrinSettingsWindow() = default;

// Closing puts the window away: it and its pickers live on, and the next opening shows them as
// they were.
bool KestrinSettingsWindow::QuitRequested() {
  if (!IsHidden()) Hide();
  return false;
}

void KestrinSettingsWindow::ShowAgain() {
  while (IsHidden()) Show();
  Activate();
}
