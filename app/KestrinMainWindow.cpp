#include "app/KestrinMainWindow.h"

#include "platform/StringView.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"
#include "view/KestrinView.h"

namespace {

constexpr float kStripWidth = 38;

// Near the graph heights 96, 64 and 32: three quarters, one half and one quarter of memory.
constexpr BRect kLabelFrames[3] = {BRect(0, 29, 37, 39), BRect(0, 61, 37, 71),
                                   BRect(0, 93, 37, 103)};

BView* MakeLabelStrip(int64 maxPages) {
  auto* strip = new BView(BRect(0, 0, kStripWidth - 1, 127), "", B_FOLLOW_NONE, 0);
  strip->SetViewColor(255, 203, 0, 255);
  const auto megabytes = MemoryLabelMegabytes(maxPages);
  for (size_t i = 0; i < megabytes.size(); ++i) {
    const std::string text = MemoryLabelText(megabytes[i], LabelFitsStrip);
    auto* label = new BStringView(kLabelFrames[i], "", text.c_str(), B_FOLLOW_LEFT | B_FOLLOW_TOP,
                                  B_WILL_DRAW);
    label->SetAlignment(B_ALIGN_RIGHT);
    strip->AddChild(label, nullptr);
  }
  return strip;
}

}  // namespace

bool LabelFitsStrip(const std::string& text) {
  return BStringView::TextWidth(text.c_str()) <= kStripWidth;
}

BWindow* BuildMainWindow() {
  auto* window = new BWindow(
      BRect(100, 100, 100, 100), "Kestrin", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
      B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS | B_QUIT_ON_WINDOW_CLOSE,
      B_CURRENT_WORKSPACE);
  auto* graph = new KestrinView;
  system_info info;
  get_system_info(&info, sizeof(info));
  const BRect bounds = graph->Bounds();
  window->ResizeTo(bounds.right - bounds.left, bounds.bottom - bounds.top);
  window->ResizeBy(kStripWidth, 0);
  graph->MoveBy(kStripWidth, 0);
  window->AddChild(graph, nullptr);
  window->AddChild(MakeLabelStrip(info.max_pages), nullptr);
  return window;
}
