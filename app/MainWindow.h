#pragma once

#include <memory>
#include <string>

class BWindow;
class KestrinView;

// The main window as start-up builds it, not yet shown: "Kestrin" at (100, 100), content
// 638 x 128, the graph at (38, 0)-(637, 127) and the label strip at its left (see
// MainWindowGeometry.h). The graph becomes the window's. Reads the machine's page count once,
// for the labels; after that, the labels are made again whenever a pulse of the graph reads
// another total. Needs the application object to exist.
BWindow* BuildMainWindow(std::unique_ptr<KestrinView> graph);
// The same with the memory graph.
BWindow* BuildMainWindow();

// Whether a label text fits whole in the strip's 38 pixels, in the labels' own font at the
// screen's resolution, with a pixel of the strip's colour left on either side.
bool LabelFitsStrip(const std::string& text);
