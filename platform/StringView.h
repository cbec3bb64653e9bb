#pragma once
// BStringView: a one-line label. It draws its text in the kit's plain font (anti-aliased, in
// its high colour, black unless set, rasterised at the screen's resolution), aligned left,
// right or centred in its frame, clipped to it. The text sits on a baseline that centres capitals
// and digits vertically, so even an 11-pixel-tall label shows "96MB" whole.
//
// A label has no view colour of its own: it shows its parent's background (the kit repaints a
// parent under its children). A label placed straight in a window, with no parent to show,
// takes the kit's default view colour instead. SetViewColor() gives it one of its own.

#include <string>

#include "platform/View.h"
#include "platform/text/Font.h"

class BStringView : public BView {
 public:
  // Copies the text (nullptr: none).
  BStringView(BRect frame, const char* name, const char* text,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);

  void SetText(const char* text);
  const char* Text() const { return text_.c_str(); }
  // Right alignment puts the last glyph's ink on the frame's right edge; left alignment starts
  // the pen at the left edge; centring centres the ink.
  void SetAlignment(alignment flag);
  alignment Alignment() const { return alignment_; }

  // How far the pen moves over the text in the label's font. 0 when there is no font.
  // Logical pixels, as every width here; on a screen of scale S a fraction of them may count
  // (device pixels / S).
  float StringWidth(const char* text) const;
  // How many pixel columns the text covers when a label draws it on this screen: a label whose
  // frame is at least this wide shows it whole. For choosing between a long and a short form of
  // a text before making the label. 0 when there is no font.
  static float TextWidth(const char* text);
  // The same as drawn at one device pixel per logical pixel, whatever the screen: for a choice
  // of text that is to be the same on every screen, drawn larger on a denser one.
  static float UnscaledTextWidth(const char* text);
  // Whether this label shows the text whole.
  bool TextFits(const char* text) const;

  void AttachedToWindow() override;
  void Draw(BRect update) override;

 private:
  const kestrin::Font* TextFont() const;
  void RenderText();
  // Where the mask's first pixel lands, in device pixels from the view's top left corner.
  void MaskOrigin(int32& left, int32& top) const;

  std::string text_;
  alignment alignment_ = B_ALIGN_LEFT;
  rgb_color defaultViewColor_;
  int32 scale_;  // device pixels per logical pixel, those the font is rasterised for
  mutable const kestrin::Font* font_ = nullptr;  // the default font at scale_, once asked for
  kestrin::CoverageMask mask_;
};
