#include "view/KestrinReadout.h"

#include <algorithm>
#include <string_view>

#include "platform/text/DefaultFont.h"

namespace {

// Around the text, in logical pixels: a frame of one pixel, then padding.
constexpr int32 kFrame = 1;
constexpr int32 kPadX = 2;
constexpr int32 kPadY = 1;
// The widest first line there is ("1023.9 EB of 1023.9 EB, 100%, 59.9 s ago · swap 1023.9 of
// 1023.9 EB" and a little more), in logical pixels; a second line is at most the graph's width.
constexpr int32 kWidestText = 400;
constexpr int32 kWidestDetail = 600;
constexpr std::string_view kEllipsis = "\u2026";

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
  detailMask_.coverage.reserve(size_t(kWidestDetail * scale_) * size_t(height + scale_));
}

void KestrinReadout::RenderDetail(const char* detail, int32 widest) {
  const std::string_view whole = detail;
  if (font_->Advance(whole) <= widest) {
    font_->Render(whole, detailMask_);
    return;
  }
  // The longest start of it, at a character's first byte, that fits with the ellipsis after it.
  const int32 room = widest - font_->Advance(kEllipsis);
  const size_t limit = std::min(whole.size(), detailCut_.size() - kEllipsis.size() - 1);
  size_t low = 0;
  size_t high = limit;
  while (low < high) {
    size_t middle = (low + high + 1) / 2;
    while (middle > low && (static_cast<unsigned char>(whole[middle]) & 0xC0) == 0x80) --middle;
    if (middle == low) break;
    if (font_->Advance(whole.substr(0, middle)) <= room) {
      low = middle;
    } else {
      high = middle - 1;
      while (high > low && high < whole.size() &&
             (static_cast<unsigned char>(whole[high]) & 0xC0) == 0x80)
        --high;
    }
  }
  std::copy_n(whole.data(), low, detailCut_.data());
  std::copy(kEllipsis.begin(), kEllipsis.end(), detailCut_.data() + low);
  detailCut_[low + kEllipsis.size()] = '\0';
  font_->Render(std::string_view(detailCut_.data(), low + kEllipsis.size()), detailMask_);
}

void KestrinReadout::Show(const char* text, const char* detail, int32 column, BPoint pointer,
                          const Room& room) {
  if (!fontTaken_) TakeFont();
  if (font_ == nullptr) {
    shown_ = false;
    return;
  }
  const auto graphWidth = static_cast<int32>(room.graph.right - room.graph.left + 1);
  font_->Render(text, mask_);
  int32 textWidth = CeilDivide(std::max(mask_.Width(), 0), scale_);
  hasDetail_ = detail != nullptr && *detail != '\0';
  if (hasDetail_) {
    // Its ink may reach a pixel past its advance: kept clear of the frame.
    RenderDetail(detail, (graphWidth - 2 * (kFrame + kPadX) - 1) * scale_);
    textWidth = std::max(textWidth, CeilDivide(std::max(detailMask_.Width(), 0), scale_));
  }
  const int32 lineHeight = CeilDivide(font_->Ascent() + font_->Descent(), scale_);
  const int32 width = std::min(textWidth + 2 * (kFrame + kPadX), graphWidth);
  const int32 height = lineHeight * (hasDetail_ ? 2 : 1) + 2 * (kFrame + kPadY);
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

int32 KestrinReadout::DetailTop() const {
  const int32 lineHeight = CeilDivide(font_->Ascent() + font_->Descent(), scale_) * scale_;
  const int32 baseline =
      (int32(box_.top) + kFrame + kPadY) * scale_ + font_->Ascent() + lineHeight;
  return baseline + detailMask_.ink.top;
}
