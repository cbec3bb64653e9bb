#pragma once
// Where the main window and its parts lie, in logical pixels: the one place the program builds
// them from and the tests check them against.

#include "platform/Rect.h"
#include "view/KestrinView.h"

namespace main_window {

// The label strip at the left, the graph right of it, both the graph's height.
inline constexpr int32 kStripWidth = 38;
inline constexpr int32 kGraphLeft = kStripWidth;
inline constexpr int32 kGraphWidth = KestrinView::kColumns;
inline constexpr int32 kHeight = KestrinView::kRows;
inline constexpr int32 kContentWidth = kStripWidth + kGraphWidth;

// The content's top left corner on screen when the window first shows.
inline constexpr int32 kLeft = 100;
inline constexpr int32 kTop = 100;

// Inclusive rectangles, as the kit takes them.
inline constexpr BRect kFrame(kLeft, kTop, kLeft + kContentWidth - 1, kTop + kHeight - 1);
inline constexpr BRect kGraphFrame(kGraphLeft, 0, kContentWidth - 1, kHeight - 1);
inline constexpr BRect kStripFrame(0, 0, kStripWidth - 1, kHeight - 1);

// The strip's labels in the strip, top to bottom: three quarters, one half and one quarter of
// memory, near the graph heights 96, 64 and 32. A pixel of the strip's colour is kept on either
// side of a label's ink, so that it never touches the window's edge or merges with the dark
// graph beside it.
inline constexpr int32 kLabelMargin = 1;
inline constexpr BRect kLabelFrames[3] = {
    BRect(kLabelMargin, 29, kStripWidth - 1 - kLabelMargin, 39),
    BRect(kLabelMargin, 61, kStripWidth - 1 - kLabelMargin, 71),
    BRect(kLabelMargin, 93, kStripWidth - 1 - kLabelMargin, 103)};

}  // namespace main_window
