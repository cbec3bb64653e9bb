#pragma once

#include "app/MemoryLabels.h"

class BWindow;

// The main window as start-up builds it, not yet shown: "Kestrin" at (100, 100), content
// 638 x 128, the graph view at (38, 0)-(637, 127) and the label strip at its left. Reads the
// machine's page count once, for the labels; after that, the labels are made again whenever a
// pulse of the graph reads another total. Needs the application object to exist.
BWindow* BuildMainWindow();

// Whether a label text fits whole in the strip's 38 pixels, in the labels' own font at the
// screen's resolution, with a pixel of the strip's colour left on either side.
bool LabelFitsStrip(const std::string& text);
