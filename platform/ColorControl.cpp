/*
 * Turns pointer positions into a packed colour and paints the control from that one value. A press
 * fixes in tracking_ which part is being dragged; Track() converts each later position into a new
 * value, ChangeByUser() stores it and posts a message if it differs, while SetValue() goes
 * straight to StoreValue(). The rectangles are computed once at construction and serve both hit
 * testing and drawing, so the two stay in step. Text is kept as rasterised masks, which must be
 * rendered again whenever the value or the screen scale changes.
 */
#include "platform/ColorControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Looper.h"
#include "platform/RoundHalfAway.h"
#include "platform/Screen.h"
#include "platform/text/DefaultFont.h"

namespace {

constexpr int32 kCellCount = 256;
constexpr int32 kValueCount = 256;  // values of one channel: one ramp pixel each
constexpr int32 kSwatchGap = 6;     // between the cells and the swatch
constexpr int32 kSwatchWidth = 32;
constexpr int32 kMinimumTopHeight = 32;
constexpr int32 kNumbersGap = 8;
constexpr int32 kNumbersWidth = 36;
constexpr int32 kRampsGap = 2;  // between the top part and the ramps' outline
constexpr int32 kRampHeight = 5;
constexpr int32 kRampPitch = kRampHeight + 1;  // ramps share the outline rows between them
// Hues and greys must fill the cells exactly: 30 groups of 8 shades are 240 cells, and the
// remaining two groups hold the 16 greys.
constexpr int32 kHueGroups = 30;
constexpr int32 kShadesPerHue = 8;
constexpr rgb_color kOutline{96, 96, 96, 255};
constexpr rgb_color kBlack{0, 0, 0, 255};
constexpr rgb_color kWhite{255, 255, 255, 255};

// The requested layout is ignored: every control has 32 columns, and Layout() reports that too.
int32 ColumnsOf(color_control_layout) { return static_cast<int32>(B_CELLS_32x8); }

// At least 1, because cell positions are found by dividing by the cell side.
int32 CellSideOf(float cellSide) {
  return std::max<int32>(1, static_cast<int32>(RoundHalfAway(cellSide)));
}

// Small cells do not shrink the top part below its minimum: side 1 needs only 8 rows but still
// gets 32, and side 8 gets 64.
int32 TopHeight(int32 columns, int32 cell) {
  return std::max((kCellCount / columns) * cell, kMinimumTopHeight);
}

int32 NumbersLeft(int32 columns, int32 cell) {
  return columns * cell + kSwatchGap + kSwatchWidth + kNumbersGap;
}

// The wider of the ramps with their outline and the top part decides the width. With cell side 4
// the numbers end at 174 + 36 = 210, so the ramps win with 258; the height is 32 + 2 + 18 + 1 =
// 53. The right and bottom edges of a BRect are inclusive, hence the - 1.
BRect ControlFrame(BPoint leftTop, color_control_layout layout, float cellSide) {
  const int32 columns = ColumnsOf(layout);
  const int32 cell = CellSideOf(cellSide);
  const int32 width = std::max(kValueCount + 2, NumbersLeft(columns, cell) + kNumbersWidth);
  const int32 height = TopHeight(columns, cell) + kRampsGap + 3 * kRampPitch + 1;
  return BRect(leftTop.x, leftTop.y, leftTop.x + static_cast<float>(width - 1),
               leftTop.y + static_cast<float>(height - 1));
}

// Shifts as unsigned, since a red of 128 or more reaches the sign bit; such values are negative as
// int32. Red 255, green 204, blue 0 gives 0xFFCC0000.
constexpr int32 Pack(int32 red, int32 green, int32 blue) {
  return static_cast<int32>((static_cast<uint32>(red) << 24) | (static_cast<uint32>(green) << 16) |
                            (static_cast<uint32>(blue) << 8));
}

int32 ChannelOf(int32 value, int32 channel) {
  return static_cast<int32>((static_cast<uint32>(value) >> (24 - 8 * channel)) & 0xff);
}

// channelValue must be 0 to 255, or its extra bits would spill into the neighbouring channels.
// Setting channel 2 of 0xFFCC0000 to 16 clears bits 8 to 15 and gives 0xFFCC1000.
int32 WithChannel(int32 value, int32 channel, int32 channelValue) {
  const int32 shift = 24 - 8 * channel;
  const uint32 cleared = static_cast<uint32>(value) & ~(0xffu << shift);
  return static_cast<int32>(cleared | (static_cast<uint32>(channelValue) << shift));
}

rgb_color ColorOf(int32 value) {
  return {static_cast<uint8>(ChannelOf(value, 0)), static_cast<uint8>(ChannelOf(value, 1)),
          static_cast<uint8>(ChannelOf(value, 2)), 255};
}

// Black on light colours, white on dark ones.
rgb_color ContrastTo(rgb_color color) {
  // The weights add up to 1000, so the threshold is a luma of 140 out of 255 in integer
  // arithmetic. Pure green gives 149685 and gets black, pure red 76245 and gets white.
  const int32 luma = 299 * color.red + 587 * color.green + 114 * color.blue;
  return luma > 140 * 1000 ? kBlack : kWhite;
}

// A fully saturated, full-brightness hue, 0 to 360 degrees.
void HueToRgb(double hue, double rgb[3]) {
  const double sector = hue / 60.0;
  const double fraction = sector - std::floor(sector);
  const double rising = fraction;
  const double falling = 1.0 - fraction;
  // In each sixth of the circle one channel is full, one is zero and one moves between them. Hue
  // 48 is sector 0 with fraction 0.8, giving (1, 0.8, 0); the modulo brings 360 back to red.
  switch (static_cast<int>(sector) % 6) {
    case 0: rgb[0] = 1, rgb[1] = rising, rgb[2] = 0; break;
    case 1: rgb[0] = falling, rgb[1] = 1, rgb[2] = 0; break;
    case 2: rgb[0] = 0, rgb[1] = 1, rgb[2] = rising; break;
    case 3: rgb[0] = 0, rgb[1] = falling, rgb[2] = 1; break;
    case 4: rgb[0] = rising, rgb[1] = 0, rgb[2] = 1; break;
    default: rgb[0] = 1, rgb[1] = 0, rgb[2] = falling; break;
  }
}

uint8 ToByte(double v) {
  return static_cast<uint8>(RoundHalfAway(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

// Takes ownership of message. The initialisers for rows_ and font_ read columns_ and scale_, so
// those members must stay declared before them.
BColorControl::BColorControl(BPoint leftTop, color_control_layout layout, float cellSide,
                             const char* name, BMessage* message, bool bufferedDrawing)
    : BView(ControlFrame(leftTop, layout, cellSide), name, B_FOLLOW_LEFT | B_FOLLOW_TOP,
            B_WILL_DRAW),
      layout_(static_cast<color_control_layout>(ColumnsOf(layout))),
      cell_(CellSideOf(cellSide)),
      columns_(ColumnsOf(layout)),
      rows_(kCellCount / columns_),
      buffered_(bufferedDrawing),
      message_(message),
      scale_(BScreen().Scale()),
      font_(kestrin::DefaultFont(scale_)) {
  ComputeGeometry();
  RenderText();
}

void BColorControl::AttachedToWindow() {
  // Made before the application connected to its display, the control guessed scale 1.
  if (const int32 scale = BScreen().Scale(); scale != scale_) {
    // The scale has to change before the font is fetched, and the masks must follow, as
    // DrawNumbers() places them in device pixels of the new scale.
    scale_ = scale;
    font_ = kestrin::DefaultFont(scale_);
    RenderText();
  }
}

void BColorControl::RenderText() {
  if (font_ != nullptr) {
    font_->Render("R", channelNames_[kRed]);
    font_->Render("G", channelNames_[kGreen]);
    font_->Render("B", channelNames_[kBlue]);
  }
  RenderNumbers();
}

BColorControl::~BColorControl() = default;

// Relies on columns_, rows_ and cell_ being set. Ramps start at x = 1, inside the outline, so
// value v lies on column v + 1. With cell side 4 the outline starts at row 34 and the ramps at
// rows 35, 41 and 47.
void BColorControl::ComputeGeometry() {
  const int32 top = TopHeight(columns_, cell_);
  cells_ =
      BRect(0, 0, static_cast<float>(columns_ * cell_ - 1), static_cast<float>(rows_ * cell_ - 1));
  const float swatchLeft = cells_.right + 1 + kSwatchGap;
  swatch_ = BRect(swatchLeft, 0, swatchLeft + kSwatchWidth - 1, static_cast<float>(top - 1));
  const float numbersLeft = static_cast<float>(NumbersLeft(columns_, cell_));
  numbers_ = BRect(numbersLeft, 0, numbersLeft + kNumbersWidth - 1, static_cast<float>(top - 1));
  const int32 outlineTop = top + kRampsGap;
  for (int32 channel = 0; channel < 3; ++channel) {
    const float rampTop = static_cast<float>(outlineTop + 1 + channel * kRampPitch);
    ramps_[static_cast<size_t>(channel)] =
        BRect(1, rampTop, kValueCount, rampTop + kRampHeight - 1);
  }
}

// --- value and target ------------------------------------------------------------------------

void BColorControl::SetValue(int32 value) { StoreValue(value); }

void BColorControl::SetValue(rgb_color color) {
  StoreValue(Pack(color.red, color.green, color.blue));
}

rgb_color BColorControl::ValueAsColor() const { return ColorOf(value_); }

// Every change of the value passes through here. Clearing the low byte first keeps the comparisons
// here and in DrawCells() exact, and an unchanged value costs no redraw.
void BColorControl::StoreValue(int32 value) {
  value = static_cast<int32>(static_cast<uint32>(value) & 0xffffff00u);
  if (value == value_) return;
  value_ = value;
  RenderNumbers();
  Invalidate();
}

// A refused call leaves the previous target in place. A looper may also be given as its own
// handler, which the second comparison admits. Neither pointer is owned.
status_t BColorControl::SetTarget(BHandler* handler, BLooper* looper) {
  if (handler != nullptr && looper == nullptr) {
    looper = handler->Looper();
    if (looper == nullptr) return B_BAD_VALUE;
  } else if (handler != nullptr && handler->Looper() != looper &&
             handler != static_cast<BHandler*>(looper)) {
    return B_BAD_VALUE;
  }
  targetHandler_ = handler;
  targetLooper_ = looper;
  return B_OK;
}

BHandler* BColorControl::Target(BLooper** looper) const {
  if (looper != nullptr) *looper = targetLooper_;
  return targetHandler_;
}

// Deletes the previous message, so a pointer obtained earlier from Message() becomes invalid. Null
// turns sending off.
void BColorControl::SetMessage(BMessage* message) { message_.reset(message); }

// Compares after storing because StoreValue() drops the low byte. A drag that stays on one cell or
// one ramp value therefore sends a single message.
void BColorControl::ChangeByUser(int32 value) {
  const int32 before = value_;
  StoreValue(value);
  if (value_ != before) Send();
}

void BColorControl::Send() const {
  if (!message_) return;
  // Works on a copy so that the control's own message stays as the owner set it.
  BMessage copy(*message_);
  // Replacing fails when the message has no such int32 field; whatever stands under that name is
  // then removed before the value is added.
  if (copy.ReplaceInt32(kControlValueField, value_) != B_OK) {
    copy.RemoveName(kControlValueField);
    copy.AddInt32(kControlValueField, value_);
  }
  if (targetLooper_ != nullptr) {
    targetLooper_->PostMessage(copy, targetHandler_);
  } else if (BLooper* window = Looper()) {
    // Without a target looper the message goes to the control's window, and while the control is
    // in no window nothing is sent.
    window->PostMessage(copy);
  }
}

// --- geometry --------------------------------------------------------------------------------

BRect BColorControl::CellFrame(int32 index) const {
  // The inverse of CellAt(). The 8 rows equal the shades per hue, so each column shows one hue.
  // Index 13 is column 1, row 5, which with cell side 4 starts at (4, 20).
  const int32 column = index / rows_;
  const int32 row = index % rows_;
  const float left = static_cast<float>(column * cell_);
  const float top = static_cast<float>(row * cell_);
  return BRect(left, top, left + static_cast<float>(cell_ - 1),
               top + static_cast<float>(cell_ - 1));
}

BRect BColorControl::RampFrame(Channel channel) const {
  return ramps_[static_cast<size_t>(channel)];
}

// Index 35 is group 4, shade 3: hue 48 unmixed, or (255, 204, 0). Shade 0 of that group moves each
// channel three quarters of the way to white, giving (255, 242, 191).
rgb_color BColorControl::CellColor(int32 index) {
  index = std::clamp(index, 0, kCellCount - 1);
  const int32 group = index / kShadesPerHue;
  const int32 shade = index % kShadesPerHue;
  if (group >= kHueGroups) {
    // The last groups run through sixteen greys, white to black.
    const int32 step = (group - kHueGroups) * kShadesPerHue + shade;
    // Sixteen steps of 17 span the range exactly: step 0 is 255 and step 15 is 0.
    const uint8 grey = static_cast<uint8>(255 - 17 * step);
    return {grey, grey, grey, 255};
  }
  double rgb[3];
  HueToRgb(360.0 * group / kHueGroups, rgb);
  // Shades 0-2 are tints toward white, 3 is the pure hue, 4-7 darken it. Mixed in display
  // values: the cells are quick picks whose look matters, not their arithmetic.
  static constexpr double kTowardWhite[] = {0.75, 0.5, 0.25, 0.0};
  static constexpr double kBrightness[] = {0.78, 0.58, 0.4, 0.24};
  rgb_color color{0, 0, 0, 255};
  uint8* channels[3] = {&color.red, &color.green, &color.blue};
  for (int32 c = 0; c < 3; ++c) {
    const double v =
        shade < 4 ? rgb[c] + (1.0 - rgb[c]) * kTowardWhite[shade] : rgb[c] * kBrightness[shade - 4];
    *channels[c] = ToByte(v);
  }
  return color;
}

// The swatch, the numbers and the gaps count as no part. A divider row belongs to the ramp above
// it: with cell side 4, rows 34 to 40 are red, 41 to 46 green and 47 to 52 blue. Only y decides
// between ramps, as Track() clamps x.
BColorControl::Part BColorControl::PartAt(BPoint where) const {
  if (cells_.Contains(where)) return Part::kCells;
  const float rampsTop = ramps_[0].top - 1;
  if (where.y < rampsTop || where.y > ramps_[2].bottom + 1) return Part::kNone;
  if (where.y < ramps_[1].top) return Part::kRedRamp;
  if (where.y < ramps_[2].top) return Part::kGreenRamp;
  return Part::kBlueRamp;
}

// Clamping keeps a drag that leaves the cells on the nearest edge cell. With cell side 4, the
// point (9, 21) is column 2, row 5, so index 21.
int32 BColorControl::CellAt(BPoint where) const {
  const int32 column = std::clamp(static_cast<int32>(std::floor(where.x)) / cell_, 0, columns_ - 1);
  const int32 row = std::clamp(static_cast<int32>(std::floor(where.y)) / cell_, 0, rows_ - 1);
  return column * rows_ + row;
}

// --- mouse -----------------------------------------------------------------------------------

void BColorControl::MouseDown(BPoint where) {
  uint32 buttons = 0;
  GetMouse(nullptr, &buttons);
  if ((buttons & B_PRIMARY_MOUSE_BUTTON) == 0) return;
  // The part is chosen only at the press, so a drag that crosses into another ramp keeps changing
  // the first one.
  tracking_ = PartAt(where);
  Track(where);
}

void BColorControl::MouseMoved(BPoint where, uint32, const BMessage*) {
  if (tracking_ != Part::kNone) Track(where);
}

void BColorControl::MouseUp(BPoint where) {
  // The release position still counts, and Track() reads tracking_, so this must come before the
  // reset.
  if (tracking_ != Part::kNone) Track(where);
  tracking_ = Part::kNone;
}

void BColorControl::Track(BPoint where) {
  switch (tracking_) {
    case Part::kNone: return;
    case Part::kCells: {
      const rgb_color color = CellColor(CellAt(where));
      ChangeByUser(Pack(color.red, color.green, color.blue));
      return;
    }
    case Part::kRedRamp:
    case Part::kGreenRamp:
    case Part::kBlueRamp: {
      // Depends on the three ramp values of Part being consecutive and in the order of the
      // channels.
      const int32 channel = static_cast<int32>(tracking_) - static_cast<int32>(Part::kRedRamp);
      // All ramps share the same left edge. An x of 204.6 is offset 203; positions beyond either
      // end are clamped to 0 or 255.
      const int32 offset = static_cast<int32>(std::floor(where.x - ramps_[0].left));
      ChangeByUser(WithChannel(value_, channel, std::clamp(offset, 0, kValueCount - 1)));
      return;
    }
  }
}

// --- drawing ---------------------------------------------------------------------------------

void BColorControl::RenderNumbers() {
  if (font_ == nullptr) return;
  for (int32 channel = 0; channel < 3; ++channel) {
    // Room for three digits and the terminator, enough for a channel's maximum of 255.
    char digits[4];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(ChannelOf(value_, channel)));
    font_->Render(digits, channelNumbers_[static_cast<size_t>(channel)]);
  }
}

// Repaints the whole control whatever area was asked for.
void BColorControl::Draw(BRect) {
  DrawCells();
  DrawSwatch();
  DrawNumbers();
  SetHighColor(kOutline);
  StrokeRect(BRect(0, ramps_[0].top - 1, ramps_[0].right + 1, ramps_[2].bottom + 1));
  for (int32 channel = 1; channel < 3; ++channel) {
    const float between = ramps_[static_cast<size_t>(channel)].top - 1;
    StrokeLine(BPoint(1, between), BPoint(ramps_[0].right, between));
  }
  for (int32 channel = 0; channel < 3; ++channel) DrawRamp(static_cast<Channel>(channel));
}

void BColorControl::DrawCells() {
  int32 selected = -1;
  for (int32 index = 0; index < kCellCount; ++index) {
    const rgb_color color = CellColor(index);
    FillRect(CellFrame(index), color);
    if (Pack(color.red, color.green, color.blue) == value_) selected = index;
  }
  // Drawn after all the cells, because the frame lies one pixel outside the selected one and its
  // neighbours would paint over it. At the border the intersection moves the frame onto the cell's
  // own edge. If cells share a colour, the last one is marked.
  if (selected >= 0) {
    SetHighColor(ContrastTo(CellColor(selected)));
    StrokeRect(CellFrame(selected).InsetByCopy(-1, -1) & cells_);
  }
}

void BColorControl::DrawSwatch() {
  SetHighColor(kOutline);
  StrokeRect(swatch_);
  FillRect(swatch_.InsetByCopy(1, 1), ValueAsColor());
}

void BColorControl::DrawNumbers() {
  if (font_ == nullptr) return;
  // In device pixels: the text is rasterised at the screen's resolution.
  const int32 left = static_cast<int32>(numbers_.left) * scale_;
  const int32 right = (static_cast<int32>(numbers_.right) + 1) * scale_;
  const int32 height = (numbers_.IntegerHeight() + 1) * scale_;
  for (int32 channel = 0; channel < 3; ++channel) {
    // Dividing the running product spreads the remainder: 32 rows split at 0, 10, 21 and 32,
    // leaving no row over. The line tops count from the control's top edge, where numbers_ begins.
    const int32 lineTop = channel * height / 3;
    const int32 lineHeight = (channel + 1) * height / 3 - lineTop;
    // Centres the capitals in the line: a line of 10 rows with capitals 8 high has its baseline at
    // row 9. Each mask's ink.top is then its offset from that baseline.
    const int32 baseline = lineTop + (lineHeight + font_->CapHeight()) / 2;
    const auto& name = channelNames_[static_cast<size_t>(channel)];
    const auto& number = channelNumbers_[static_cast<size_t>(channel)];
    FillDeviceCoverage(left, baseline + name.ink.top, name.coverage.data(), name.Width(),
                       name.Height(), name.Width(), kBlack);
    // Right-aligned by the mask's width, so the numbers end at the same column whatever their
    // digit count.
    FillDeviceCoverage(right - number.Width(), baseline + number.ink.top, number.coverage.data(),
                       number.Width(), number.Height(), number.Width(), kBlack);
  }
}

void BColorControl::DrawRamp(Channel channel) {
  const BRect ramp = ramps_[static_cast<size_t>(channel)];
  for (int32 v = 0; v < kValueCount; ++v) {
    const float x = ramp.left + static_cast<float>(v);
    // Each column is the current colour with just this channel replaced, so changing one channel
    // recolours the other two ramps as well.
    FillRect(BRect(x, ramp.top, x, ramp.bottom), ColorOf(WithChannel(value_, channel, v)));
  }
  // A notch: two lines either side of the current value's column, which keeps its colour.
  const float x = ramp.left + static_cast<float>(ChannelOf(value_, channel));
  const rgb_color contrast = ContrastTo(ValueAsColor());
  // The intersection keeps the notch off the outline: at value 0 the left line would fall on x =
  // 0, at 255 the right one on x = 257.
  FillRect(BRect(x - 1, ramp.top, x - 1, ramp.bottom) & ramp, contrast);
  FillRect(BRect(x + 1, ramp.top, x + 1, ramp.bottom) & ramp, contrast);
}
