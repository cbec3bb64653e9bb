#pragma once
// What the program's headless tests share: the tests' own font set-up, the program's main window
// with fed page counts, and the graph's model.

#include <cstdlib>

#include "tests/support/GraphModel.h"
#include "tests/support/MainWindowTest.h"

namespace kestrin::test {

// Only the DejaVu fonts, whatever the machine has: label widths and glyphs are then the same
// everywhere. Must happen before the kit opens its font, which it keeps.
inline const bool kFontsConfigured = setenv("FONTCONFIG_FILE", KESTRIN_TEST_FONTS_CONF, 1) == 0;

}  // namespace kestrin::test
