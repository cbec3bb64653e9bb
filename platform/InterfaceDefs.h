#pragma once
// Constants of the interface kit: window looks, feels and flags, view flags and resizing modes,
// colour spaces, alignments and mouse codes. Where the program relies on a numeric value (its
// window masks, its view flags, the resizing mode it passes), the value is fixed here for good.

#include "platform/SupportDefs.h"

enum window_look : uint32 {
  B_BORDERED_WINDOW_LOOK = 20,
  B_NO_BORDER_WINDOW_LOOK = 19,
  B_TITLED_WINDOW_LOOK = 1,
  B_DOCUMENT_WINDOW_LOOK = 11,
};

enum window_feel : uint32 {
  B_NORMAL_WINDOW_FEEL = 0,
};

// Window flags.
enum : uint32 {
  B_NOT_MOVABLE = 0x00000001,
  B_NOT_RESIZABLE = 0x00000002,
  B_NOT_CLOSABLE = 0x00000020,
  B_NOT_ZOOMABLE = 0x00000040,
  B_NOT_MINIMIZABLE = 0x00004000,
  B_ASYNCHRONOUS_CONTROLS = 0x00080000,
  // Closing the window (by the user or by Quit()) quits the application.
  B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

inline constexpr uint32 B_CURRENT_WORKSPACE = 0;
inline constexpr uint32 B_ALL_WORKSPACES = 0xffffffff;

// Resizing modes. They are stored with each view; nothing in the kit resizes views by them yet.
enum : uint32 {
  B_FOLLOW_NONE = 0,
  B_FOLLOW_LEFT = 0x1200,
  B_FOLLOW_RIGHT = 0x2400,
  B_FOLLOW_LEFT_RIGHT = 0x1400,
  B_FOLLOW_TOP = 0x0012,
  B_FOLLOW_BOTTOM = 0x0024,
  B_FOLLOW_TOP_BOTTOM = 0x0014,
  B_FOLLOW_ALL = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM,
};
static_assert((B_FOLLOW_LEFT | B_FOLLOW_TOP) == 0x1212);

// View flags.
enum : uint32 {
  B_PULSE_NEEDED = 0x10000000,      // the view's Pulse() runs at the window's pulse rate
  B_WILL_DRAW = 0x20000000,         // the view's Draw() is called when part of it must be repainted
  B_DRAW_ON_CHILDREN = 0x00800000,  // and its DrawAfterChildren() once its children have drawn
};

// A view colour that means "never fill this view before it draws": whatever is on screen stays.
// No real colour compares equal to it unless it has exactly these four bytes: a key colour with
// no opacity, which no view would choose to paint.
// The field in which a control's message carries its value.
inline constexpr const char* kControlValueField = "be:value";

inline constexpr rgb_color B_TRANSPARENT_32_BIT = {0xFF, 0x00, 0xFF, 0x00};
inline constexpr rgb_color B_TRANSPARENT_COLOR = B_TRANSPARENT_32_BIT;

enum color_space : uint32 {
  B_NO_COLOR_SPACE = 0,
  B_RGB32 = 8,  // little-endian 32-bit words 0x00RRGGBB
};

enum alignment : uint32 {
  B_ALIGN_LEFT = 0,
  B_ALIGN_RIGHT = 1,
  B_ALIGN_CENTER = 2,
};

// Layouts of a colour control's cell grid; the value is the number of cell columns. The
// program's pickers use 32 columns of 8 rows, the one layout the kit draws.
enum color_control_layout : uint32 {
  B_CELLS_32x8 = 32,
};

// The transit argument of BView::MouseMoved: where the pointer went relative to the view.
enum : uint32 {
  B_ENTERED_VIEW = 0,
  B_INSIDE_VIEW = 1,
  B_EXITED_VIEW = 2,
  B_OUTSIDE_VIEW = 3,
};

// Mouse buttons, as a mask.
enum : uint32 {
  B_PRIMARY_MOUSE_BUTTON = 0x1,
  B_SECONDARY_MOUSE_BUTTON = 0x2,
  B_TERTIARY_MOUSE_BUTTON = 0x4,
};
