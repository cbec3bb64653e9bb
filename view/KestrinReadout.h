#pragma once

#include <array>

#include "platform/InterfaceDefs.h"
#include "platform/Rect.h"
#include "platform/text/Font.h"

// The box a graph shows a reading in while the pointer is over it: one line of the kit's plain
// font (9 px, rasterised at the screen's resolution), or two, on a box of its own, beside the
// pointer. The box is placed so that it never covers the column it describes, within the part of
// the window on screen where it fits there, and otherwise within the graph; it is dark on light
// ground and light on dark ground, framed in its text colour, so it reads on any colours the
// graph may have. It only lays out and renders: the graph draws it over its history (and a
// neighbour left of the graph the part over it), and the history never holds its pixels.
class KestrinReadout {
 public:
  // Text for a screen of that many device pixels per logical pixel. The font, and room for the
  // longest readout, are taken the first time one shows, so that showing one pulse after pulse
  // allocates nothing.
  explicit KestrinReadout(int32 scale);

  // Where a box may lie, in the graph's view coordinates.
  struct Room {
    BRect graph;               // the graph's bounds
    int32 leftOfGraph = 0;     // how far left of the graph the window reaches (a neighbour)
    BRect onScreen = BRect();  // the part of the window on screen; invalid: all of it
  };
  // Shows `text` for the graph column `column` with the pointer at `pointer` (view coordinates).
  // Right of the pointer and within the graph, else left of the column; of these the first
  // that lies wholly on screen, if either does; left of the graph only to keep on screen.
  void Show(const char* text, int32 column, BPoint pointer, const Room& room) {
    Show(text, nullptr, column, pointer, room);
  }
  // The same with a second line under the first (none when `detail` is empty or null). A line
  // too wide for the graph is cut at a whole character to end in "…".
  void Show(const char* text, const char* detail, int32 column, BPoint pointer, const Room& room);
  void Hide() { shown_ = false; }
  // Dark for light ground under the box, light for dark ground.
  void SetDarkBox(bool dark) { dark_ = dark; }

  bool IsShown() const { return shown_; }
  // The box in view coordinates, inclusive; meaningful while shown.
  BRect Box() const { return box_; }
  rgb_color Fill() const;
  rgb_color Ink() const;  // the text and the frame
  // The text's coverage and where it lands, in device pixels from the view's top left corner.
  const kestrin::CoverageMask& Text() const { return mask_; }
  int32 TextLeft() const;
  int32 TextTop() const;
  // The second line's coverage, left aligned with the first, and its top (device pixels); only
  // while HasDetail().
  bool HasDetail() const { return hasDetail_; }
  const kestrin::CoverageMask& Detail() const { return detailMask_; }
  int32 DetailTop() const;

  // How far right of the pointer the box starts (clear of the pointer's arrow), and how far left
  // of it the box ends when there is no room on the right.
  static constexpr int32 kRightOfPointer = 16;
  static constexpr int32 kLeftOfPointer = 8;

 private:
  void TakeFont();
  // Renders `detail` into detailMask_, cut to end in "…" where wider than `widest` device pixels.
  void RenderDetail(const char* detail, int32 widest);
  static BRect Visible(const Room& room);
  static int32 LeftFor(int32 column, int32 x, int32 width, const Room& room);
  static int32 TopFor(int32 y, int32 height, const Room& room);

  int32 scale_;
  bool fontTaken_ = false;
  const kestrin::Font* font_ = nullptr;
  kestrin::CoverageMask mask_;
  kestrin::CoverageMask detailMask_;
  bool hasDetail_ = false;
  std::array<char, 512> detailCut_{};
  BRect box_;
  bool shown_ = false;
  bool dark_ = true;
};
