#pragma once

#include <array>
#include <string>

#include "app/SettingsGesture.h"
#include "platform/Window.h"

class BStringView;
class ColorsFile;
class KestrinView;
class MemoryUsersHistory;

// The main window, not yet shown: "Kestrin" at (100, 100), content 638 x 128, the memory graph at
// (38, 0)-(637, 127) and the label strip at its left, as MainWindowGeometry.h places them. Reads
// the machine's page count once, for the labels; after that, the labels are made again whenever
// a pulse of the graph reads another total. Needs the application object to exist. A right-click
// or a double-click anywhere in it opens the colour settings, as starting the program again does.
class KestrinMainWindow : public BWindow {
 public:
  KestrinMainWindow();
  ~KestrinMainWindow() override;

  // The graph it shows: what the colour settings send to.
  KestrinView* Graph() const { return graph_; }

  // Starts the graph at the colours the file keeps and keeps every change in it, the last one
  // when the window goes. The file must outlive the window. Before Show().
  void KeepColorsIn(ColorsFile& file);

  // Has the graph tell the history of every sample taken, and the readout who used the memory
  // at the hovered moment, as a second line. The history must outlive the window. Before Show().
  void TellMemoryUsersOf(MemoryUsersHistory& history);

  // The first Show() writes the labels as well (before that they are empty): the window is put
  // on the display before their font is needed, and shows its first frame with them.
  void Show() override;

 private:
  void Pressed(BPoint inWindow, uint32 buttons);

  KestrinView* graph_;                    // one of the window's views, which the window owns
  std::array<BStringView*, 3> labels_{};  // the strip's, top to bottom
  int64 maxPages_ = 0;                    // the page count read when the window was made
  bool labelsWritten_ = false;
  MemoryUsersHistory* memoryUsers_ = nullptr;
  SettingsGesture settingsGesture_;
};

// The main window as start-up builds it.
KestrinMainWindow* BuildMainWindow();

// Whether a label text fits whole in the strip's 38 pixels, in the labels' own font, with a pixel
// of the strip's colour left on either side. Judged as drawn at scale 1, so that the window at
// scale S shows the same texts as at 1, S times larger.
bool LabelFitsStrip(const std::string& text);
