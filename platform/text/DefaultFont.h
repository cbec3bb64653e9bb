#pragma once
// The kit's one plain font: fontconfig's "sans-serif" at a size that suits the program's
// 11-pixel labels ("12288MB" and the like in a strip 38 pixels wide).

#include "platform/SupportDefs.h"
#include "platform/text/Font.h"

namespace kestrin {

inline constexpr int32 kDefaultFontPixelSize = 9;
inline constexpr const char* kDefaultFontFamily = "sans-serif";
inline constexpr int32 kMaxFontScale = 4;

// The font at kDefaultFontPixelSize x scale pixels (scale 1 to kMaxFontScale, clamped), for a
// screen with that many device pixels per logical pixel: text is rasterised at the size it is
// shown, never enlarged from the small size. Opened on first use, from any thread, and kept
// until the program ends. nullptr when there is no usable font: that is said once on stderr,
// and text is then simply not drawn.
const Font* DefaultFont(int32 scale = 1);

// Starts looking for the font's file in a process of its own, so that the first DefaultFont()
// waits only for what is left of the search rather than for all of it: fontconfig reads its
// whole configuration to answer. For the start of a program, which has its display to connect
// meanwhile: once only, while the process has one thread. Where no process can be had (or the
// stack limit is too tight for fontconfig in one), the search is done here and now instead,
// while nothing else runs that could write to stderr meanwhile: fontconfig's own messages are
// kept from it (see QuietStderr.h).
void StartDefaultFontSearch();

// For a thread that could not be started: the search's process, which holds one of the user's
// processes until it is reaped, is waited for (its answer kept for the first font) and reaped.
// True when a process went, so that trying again may succeed; false when there was none.
bool EndDefaultFontSearchForRoom();

// After the first frames: what the search started above found is taken (if no font has taken
// it yet) and what it still holds is let go.
void FinishDefaultFontSearch();

}  // namespace kestrin
