#include "view/KestrinReadout.h"

#include <algorithm>

#include "platform/text/DefaultFont.h"

namespace {

// Around the text, in logical pixels: a frame of one pixel, then padding.
constexpr int32 kFrame = 1;
constexpr int32 kPadX = 2;
constexpr int32 kPadY = 1;
// The widest readout there is ("1023.9 EB of 1023.9 EB, 100%, 59.9 s ago" and a little more),
// in logical pixels.
constexpr int32 kWidestText = 240;

constexpr rgb_color kDark{24, 24, 24, 255};
constexpr rgb_color kLight{250, 250, 250, 255};

int32 CeilDivide(int32 a, int32 b) { return (a + b - 1) / b; }

}  // namespace

KestrinReadout::KestrinReadout(int32 scale)
    : scale_(std::clamp<int32>(scale, 1, kestrin::kMaxFontScale)) {}

// On the first readout rather than when the graph is made, which may be while the font is still
// being looked for.
void KestrinReadout::TakeFont() {
  fontTaken_ = true;
  font_ = kestrin::DefaultFont(scale_);
  const int32 height = font_ != nullptr ? font_->Ascent() + font_->Descent() : 0;
  mask_.coverage.reserve(size_t(kWidestText * scale_) * size_t(height + scale_));
}

void KestrinReadout::Show(const char* text, int32 column, BPoint pointer, const Room& room) {
  if (!fontTaken_) TakeFont();
  if (font_ == nullptr) {
    shown_ = false;
    return;
  }
  font_->Render(text, mask_);
  const int32 textWidth = CeilDivide(std::max(mask_.Width(), 0), scale_);
  const int32 lineHeight = CeilDivide(font_->Ascent() + font_->Descent(), scale_);
  const int32 width = textWidth + 2 * (kFrame + kPadX);
  const int32 height = lineHeight + 2 * (kFrame + kPadY);
  const int32 left = LeftFor(column, static_cast<int32>(pointer.x), width, room);
  const int32 top = TopFor(static_cast<int32>(pointer.y), height, room);
  box_ = BRect(float(left), float(top), float(left + width - 1), float(top + height - 1));
  shown_ = true;
}

// The window's part on screen, in the graph's coordinates, no wider than the window.
BRect KestrinReadout::Visible(const Room& room) {
  BRect window = room.graph;
  window.left -= float(room.leftOfGraph);
  return room.onScreen.IsValid() ? window & room.onScreen : window;
}

int32 KestrinReadout::LeftFor(int32 column, int32 x, int32 width, const Room& room) {
  const BRect visible = Visible(room);
  const auto graphRight = static_cast<int32>(room.graph.right);
  // Right of the pointer, within the graph (over the strip the pointer may be left of it).
  const int32 right = std::max(x + kRightOfPointer, static_cast<int32>(room.graph.left));
  const bool rightFits = right + width - 1 <= graphRight;
  if (rightFits && float(right) >= visible.left && float(right + width - 1) <= visible.right) {
    return right;
  }
  // Left of the column: within the graph where the box stays clear of the column there,
  // else at its place beside the column, reaching left of the graph.
  int32 left = column - kLeftOfPointer - width + 1;
  if (left < 0 && width <= column) left = 0;
  if (float(left) >= visible.left && float(left + width - 1) <= visible.right) return left;
  // Off screen either way: within the graph, as when all of the window is on screen.
  return rightFits ? right : std::max(column - kLeftOfPointer - width + 1, 0);
}

int32 KestrinReadout::TopFor(int32 y, int32 height, const Room& room) {
  const BRect visible = Visible(room);
  const auto graphHeight = static_cast<int32>(room.graph.bottom - room.graph.top + 1);
  if (visible.IsValid() && int32(visible.bottom - visible.top + 1) >= height) {
    return std::clamp(y - height / 2, int32(visible.top), int32(visible.bottom) - height + 1);
  }
  return std::clamp(y - height / 2, 0, std::max(graphHeight - height, 0));
}

rgb_color KestrinReadout::Fill() const { return dark_ ? kDark : kLight; }
rgb_color KestrinReadout::Ink() const { return dark_ ? kLight : kDark; }

int32 KestrinReadout::TextLeft() const { return (int32(box_.left) + kFrame + kPadX) * scale_; }

int32 KestrinReadout::TextTop() const {
  const int32 baseline = (int32(box_.top) + kFrame + kPadY) * scale_ + font_->Ascent();
  return baseline + mask_.ink.top;
}
