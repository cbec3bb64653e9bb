#pragma once
// The kit's one plain font: fontconfig's "sans-serif" at a size that suits the program's
// 11-pixel labels ("12288MB" and the like in a strip 38 pixels wide).

#include <cstddef>

#include "platform/SupportDefs.h"
#include "platform/text/Font.h"

namespace kestrin {

inline constexpr int32 kDefaultFontPixelSize = 9;
inline constexpr const char* kDefaultFontFamily = "sans-serif";
inline constexpr int32 kMaxFontScale = 4;
// The stack a thread that searches for the font is given: fontconfig parses its configuration
// with deep recursion.
inline constexpr size_t kDefaultFontSearchStackBytes = size_t(1) << 20;

// The font at kDefaultFontPixelSize x scale pixels (scale 1 to kMaxFontScale, clamped), for a
// screen with that many device pixels per logical pixel: text is rasterised at the size it is
// shown, never enlarged from the small size. Opened on first use, from any thread, and kept
// until the program ends. nullptr when there is no usable font: that is said once on stderr,
// and text is then simply not drawn.
const Font* DefaultFont(int32 scale = 1);

// Finds the font's file unless that was done already (or is being done: then waits for it), on
// the calling thread, which needs a stack of kDefaultFontSearchStackBytes. DefaultFontSearch
// does it on a thread of its own.
void FindDefaultFont();

}  // namespace kestrin
