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

}  // namespace main_window
