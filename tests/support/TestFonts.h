#pragma once
// The tests' own font configuration (fonts.conf beside the tests): fontconfig reads
// $FONTCONFIG_FILE, so pointing it there before the first font is looked up makes every result
// independent of the machine's font setup.

#include <cstdlib>

namespace kestrin::test {

// The file fonts.conf gives for sans-serif.
inline constexpr const char* kTestFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline void UseTestFonts() { setenv("FONTCONFIG_FILE", KESTRIN_TEST_FONTS_CONF, 1); }

inline void UseNoFonts() { setenv("FONTCONFIG_FILE", KESTRIN_TEST_NO_FONTS_CONF, 1); }

}  // namespace kestrin::test
