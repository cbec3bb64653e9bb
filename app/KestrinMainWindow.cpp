#include "app/KestrinMainWindow.h"

#include <array>

#include "platform/StringView.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"
#include "view/KestrinView.h"

namespace {

constexpr float kStripWidth = 38;
// The strip's colour a label keeps on either side of its ink, so that it never touches the
// window's edge or merges with the dark graph beside it.
constexpr float kLabelMargin = 1;

// Near the graph heights 96, 64 and 32: three quarters, one half and one quarter of memory.
constexpr BRect kLabelFrames[3] = {BRect(kLabelMargin, 29, kStripWidth - 1 - kLabelMargin, 39),
                                   BRect(kLabelMargin, 61, kStripWidth - 1 - kLabelMargin, 71),
                                   BRect(kLabelMargin, 93, kStripWidth - 1 - kLabelMargin, 103)};

// The strip's labels, top to bottom; views of the window, which owns them.
using Labels = std::array<BStringView*, 3>;

void WriteLabels(const Labels& labels, int64 maxPages) {
  const auto megabytes = MemoryLabelMegabytes(maxPages);
  for (size_t i = 0; i < labels.size(); ++i) {
    labels[i]->SetText(MemoryLabelText(megabytes[i], LabelFitsStrip).c_str());
  }
}

BView* MakeLabelStrip(int64 maxPages, Labels& labels) {
  auto* strip = new BView(BRect(0, 0, kStripWidth - 1, 127), "", B_FOLLOW_NONE, 0);
  strip->SetViewColor(255, 203, 0, 255);
  for (size_t i = 0; i < labels.size(); ++i) {
    labels[i] = new BStringView(kLabelFrames[i], "", "", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    labels[i]->SetAlignment(B_ALIGN_RIGHT);
    strip->AddChild(labels[i], nullptr);
  }
  WriteLabels(labels, maxPages);
  return strip;
}

}  // namespace

bool LabelFitsStrip(const std::string& text) {
  return BStringView::TextWidth(text.c_str()) <= kStripWidth - 2 * kLabelMargin;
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
  Labels labels{};
  window->AddChild(MakeLabelStrip(info.max_pages, labels), nullptr);
  // Memory hotplug or a balloon driver changes the total while the program runs: the graph
  // rescales with its next sample, and the labels are made again from that same reading. The
  // strip and the graph live and die with the window, on its thread.
  graph->WatchTotal(info.max_pages, [labels](int64 maxPages) { WriteLabels(labels, maxPages); });
  return window;
}
