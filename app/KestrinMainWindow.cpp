#include "app/KestrinMainWindow.h"

#include <array>

#include "app/MainWindowGeometry.h"
#include "app/MemoryLabels.h"
#include "platform/StringView.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"
#include "view/KestrinView.h"

namespace {

using namespace main_window;

// The strip's labels, top to bottom; views of the window, which owns them.
using Labels = std::array<BStringView*, 3>;

void WriteLabels(const Labels& labels, int64 maxPages) {
  const auto megabytes = MemoryLabelMegabytes(maxPages);
  for (size_t i = 0; i < labels.size(); ++i) {
    labels[i]->SetText(MemoryLabelText(megabytes[i], LabelFitsStrip).c_str());
  }
}

BView* MakeLabelStrip(int64 maxPages, Labels& labels) {
  auto* strip = new BView(kStripFrame, "", B_FOLLOW_NONE, 0);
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

KestrinMainWindow::KestrinMainWindow()
    : BWindow(BRect(kLeft, kTop, kLeft, kTop), "Kestrin", B_TITLED_WINDOW_LOOK,
              B_NORMAL_WINDOW_FEEL,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS | B_QUIT_ON_WINDOW_CLOSE,
              B_CURRENT_WORKSPACE),
      graph_(new KestrinView) {
  system_info info;
  get_system_info(&info, sizeof(info));
  // The content is the graph's size and the strip's width more; the graph lies right of the strip.
  const BRect bounds = graph_->Bounds();
  ResizeTo(bounds.right - bounds.left, bounds.bottom - bounds.top);
  ResizeBy(kStripWidth, 0);
  graph_->MoveBy(kGraphLeft, 0);
  AddChild(graph_, nullptr);
  Labels labels{};
  AddChild(MakeLabelStrip(info.max_pages, labels), nullptr);
  // Memory hotplug or a balloon driver changes the total while the program runs: the graph
  // rescales with its next sample, and the labels are made again from that same reading. The
  // strip and the graph live and die with the window, on its thread.
  graph_->WatchTotal(info.max_pages, [labels](int64 maxPages) { WriteLabels(labels, maxPages); });
}

KestrinMainWindow::~KestrinMainWindow() = default;

KestrinMainWindow* BuildMainWindow() { return new KestrinMainWindow; }
