#pragma once
// The tests' own font configuration (fonts.conf beside the tests): fontconfig reads
// $FONTCONFIG_FILE, so pointing it there before the first font is looked up makes every result
// independent of the machine's font setup.

#include <cstdlib>

namespace kestrin::test {

inline void UseTestFonts() {
  setenv("FONTCONFIG_FILE", KESTRIN_TEST_FONTS_CONF, 1);
}

inline void UseNoFonts() {
  setenv("FONTCONFIG_FILE", KESTRIN_TEST_NO_FONTS_CONF, 1);
}

}  // namespace kestrin::test
