#include "app/KestrinMainWindow.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "app/ColorsFile.h"
#include "app/LabelStrip.h"
#include "app/MainWindowGeometry.h"
#include "app/MemoryLabels.h"
#include "app/MemoryReadout.h"
#include "platform/Application.h"
#include "platform/MemoryUsersHistory.h"
#include "platform/RoundHalfAway.h"
#include "platform/StringView.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"
#include "view/KestrinView.h"

namespace {

using namespace main_window;

// The strip's labels, top to bottom; views of the window, which owns them.
using Labels = std::array<BStringView*, 3>;

// Writes the labels for maxPages, and has the graph's readout speak in their unit (who used the
// memory too, where the history tells).
void WriteLabels(const Labels& labels, int64 maxPages, KestrinView& graph,
                 MemoryUsersHistory* memoryUsers) {
  const auto megabytes = MemoryLabelMegabytes(maxPages);
  for (size_t i = 0; i < labels.size(); ++i) {
    labels[i]->SetText(MemoryLabelText(megabytes[i], LabelFitsStrip).c_str());
  }
  const MemoryUnit unit = MemoryUnitOfLabel(labels[0]->Text());
  graph.SetReadoutText(
      [unit](const KestrinSample& reading, int32 ageInPulses, char* out, size_t size) {
        const auto used = static_cast<int64>(RoundHalfAway(reading.share * double(reading.total)));
        const int64 tenths = int64(ageInPulses) * KestrinView::kPulseRate / 100000;
        FormatMemoryReadout(used, reading.total, tenths, unit, out, size);
        AppendSwapReadout(reading.swapUsed, reading.swapTotal, unit, out, size);
      });
  if (memoryUsers == nullptr) return;
  graph.SetReadoutDetail([unit, memoryUsers](int64 sampleNumber, char* out, size_t size) {
    memory_users users;
    if (memoryUsers->UsersAt(sampleNumber, users)) {
      FormatMemoryUsers(users, unit, out, size);
    } else if (size > 0) {
      out[0] = '\0';
    }
  });
}

}  // namespace

bool LabelFitsStrip(const std::string& text) {
  return BStringView::UnscaledTextWidth(text.c_str()) <= kStripWidth - 2 * kLabelMargin;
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
  auto* strip = new LabelStrip;
  const Labels labels = strip->Labels();
  labels_ = labels;
  maxPages_ = info.max_pages;
  KestrinView& graph = *graph_;
  AddChild(strip, nullptr);
  // Memory hotplug or a balloon driver changes the total while the program runs: the graph
  // rescales with its next sample, and the labels are made again from that same reading. The
  // strip and the graph live and die with the window, on its thread.
  graph_->WatchTotal(info.max_pages,
                     [this, labels, &graph](int64 maxPages) {
    WriteLabels(labels, maxPages, graph, memoryUsers_);
  });
  // Over the strip the readout tells the newest sample; a right-click or a double-click anywhere
  // in the window opens the colour settings.
  strip->WatchPointer(
      [&graph](BPoint inWindow) { graph.PointAt(graph.ConvertFromWindow(inWindow)); },
      [&graph] { graph.PointAway(); },
      [this](BPoint inWindow, uint32 buttons) { Pressed(inWindow, buttons); });
  // Where the graph's part on screen has no room for the readout, it may lie over the strip.
  graph_->LetReadoutOver(strip);
  strip->ShowReadoutOf(graph_);
  graph_->WatchPresses([this, &graph](BPoint where, uint32 buttons) {
    Pressed(graph.ConvertToWindow(where), buttons);
  });
}

// The labels' texts are chosen in the labels' font, which may still be being looked for: the
// window goes on the display meanwhile (its connection, its window, its pixels), and its thread
// maps and draws it only once the lock is let go, so that its first frame shows the labels.
void KestrinMainWindow::Show() {
  kestrin::ScopedLock lock(*this);
  BWindow::Show();
  if (labelsWritten_) return;
  labelsWritten_ = true;
  WriteLabels(labels_, maxPages_, *graph_, memoryUsers_);
}

void KestrinMainWindow::Pressed(BPoint inWindow, uint32 buttons) {
  // The same road as a second start of the program: the application opens the settings, or
  // brings them to the front.
  if (!settingsGesture_.Press(inWindow, buttons)) return;
  PassActivationOn();
  be_app->PostMessage(B_SILENT_RELAUNCH);
}

// The window's thread has ended: the graph is the caller's to ask.
KestrinMainWindow::~KestrinMainWindow() { graph_->KeepPendingColors(); }

void KestrinMainWindow::KeepColorsIn(ColorsFile& file) {
  KestrinView::Colors defaults;
  std::copy(std::begin(KestrinView::kDefaultColors), std::end(KestrinView::kDefaultColors),
            defaults.begin());
  graph_->SetColors(file.Read(defaults));
  graph_->WatchColors([&file](const KestrinView::Colors& colors) { file.Write(colors); });
}

void KestrinMainWindow::TellMemoryUsersOf(MemoryUsersHistory& history) {
  memoryUsers_ = &history;
  graph_->WatchSamples([&history](int64 sampleNumber, const KestrinSample& reading) {
    const auto used = static_cast<int64>(RoundHalfAway(reading.share * double(reading.total)));
    history.Sampled(sampleNumber, used, reading.total);
  });
}

KestrinMainWindow* BuildMainWindow() { return new KestrinMainWindow; }
