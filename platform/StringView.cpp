#include "platform/StringView.h"

#include <algorithm>

#include "platform/Screen.h"
#include "platform/text/DefaultFont.h"

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
                         uint32 flags)
    : BView(frame, name, resizingMode, flags),
      text_(text != nullptr ? text : ""),
      defaultViewColor_(ViewColor()),
      scale_(BScreen().Scale()) {
  // Transparent until attached: with a parent it stays so and shows the parent's colour.
  SetViewColor(B_TRANSPARENT_32_BIT);
  RenderText();
}

void BStringView::SetText(const char* text) {
  const std::string newText = text != nullptr ? text : "";
  if (newText == text_) return;
  text_ = newText;
  RenderText();
  Invalidate();
}

void BStringView::SetAlignment(alignment flag) {
  if (flag == alignment_) return;
  alignment_ = flag;
  Invalidate();
}

float BStringView::StringWidth(const char* text) const {
  const kestrin::Font* font = TextFont();
  if (font == nullptr || text == nullptr) return 0.0f;
  return static_cast<float>(font->Advance(text)) / static_cast<float>(scale_);
}

namespace {

float TextWidthAt(const char* text, int32 scale) {
  const kestrin::Font* font = kestrin::DefaultFont(scale);
  if (font == nullptr || text == nullptr) return 0.0f;
  return static_cast<float>(font->Ink(text).Width()) / static_cast<float>(scale);
}

}  // namespace

float BStringView::TextWidth(const char* text) { return TextWidthAt(text, BScreen().Scale()); }

float BStringView::UnscaledTextWidth(const char* text) { return TextWidthAt(text, 1); }

bool BStringView::TextFits(const char* text) const {
  return TextWidth(text) <= Bounds().Width() + 1;
}

void BStringView::AttachedToWindow() {
  // Made before the application connected to its display, the label guessed scale 1.
  if (const int32 scale = BScreen().Scale(); scale != scale_) {
    scale_ = scale;
    font_ = nullptr;
    RenderText();
  }
  // Straight in a window nothing lies beneath the label, so it needs a colour to fill with.
  if (Parent() == nullptr && ViewColor() == B_TRANSPARENT_32_BIT) SetViewColor(defaultViewColor_);
}

void BStringView::Draw(BRect) {
  if (mask_.ink.IsEmpty()) return;
  int32 left;
  int32 top;
  MaskOrigin(left, top);
  FillDeviceCoverage(left, top, mask_.coverage.data(), mask_.Width(), mask_.Height(), mask_.Width(),
                     HighColor());
}

// Asked for only once there is something to measure or draw: a label made while the font is
// still being looked for waits for it no sooner than it must.
const kestrin::Font* BStringView::TextFont() const {
  if (font_ == nullptr) font_ = kestrin::DefaultFont(scale_);
  return font_;
}

void BStringView::RenderText() {
  if (text_.empty()) {
    mask_.ink = {};
    mask_.coverage.clear();
    return;
  }
  if (const kestrin::Font* font = TextFont()) font->Render(text_, mask_);
}

void BStringView::MaskOrigin(int32& left, int32& top) const {
  const int32 width = (Bounds().IntegerWidth() + 1) * scale_;
  const int32 height = (Bounds().IntegerHeight() + 1) * scale_;
  switch (alignment_) {
    case B_ALIGN_RIGHT: left = width - mask_.Width(); break;
    case B_ALIGN_CENTER: left = (width - mask_.Width()) / 2; break;
    default:
      // The pen starts at the left edge, but a glyph reaching left of its pen stays in view.
      left = std::max(mask_.ink.left, 0);
      break;
  }
  const int32 baseline = (height + TextFont()->CapHeight()) / 2;
  top = baseline + mask_.ink.top;
}
