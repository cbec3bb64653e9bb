#pragma once
// BColorControl: a colour picker. Its value is a colour as a control value, 0xRRGGBB00.
//
//   +----------------------------+ +------+  R 255
//   | 256 cells: 30 hues light   | |swatch|  G 203
//   | to dark, 16 greys          | |      |  B   0
//   +----------------------------+ +------+
//   [=============== red ramp, 0 .. 255 ===============]
//   [=============== green ramp ========================]
//   [=============== blue ramp =========================]
//
// The cells (laid out as the layout says, each cellSide pixels square) are quick picks; the
// swatch shows the current colour and the numbers its channels. Each ramp is 256 pixels wide,
// one pixel per channel value, and shows what the colour would become with that channel
// changed; a notch marks the current value. Pressing the primary button on a cell takes its
// colour, on a ramp sets that channel to the value under the pointer; dragging follows the
// pointer (over the cells, or along the ramp it started on) until the button is released.
//
// Every change the user makes sends a copy of the control's message, with the int32 field
// "be:value" set to the new value, to the target; a change that leaves the value as it was sends
// nothing, and SetValue() never sends. Mouse tracking runs in the window's own hooks, so the
// window's loop never waits for the button to come up.
//
// With B_CELLS_32x8 and cell side 4 the control is 256 x 54 pixels. Sizes are logical pixels,
// like all of the program's: on a screen of scale S a cell is 4 S device pixels and a ramp
// 256 S, and a pointer anywhere on a value's S device columns picks that value. The numbers are
// rasterised at the screen's resolution.

#include <array>
#include <memory>

#include "platform/Message.h"
#include "platform/View.h"
#include "platform/text/Font.h"

class BLooper;

class BColorControl : public BView {
 public:
  enum Channel : int32 { kRed = 0, kGreen = 1, kBlue = 2 };

  // Takes the message (nullptr: the control sends nothing). bufferedDrawing is accepted for
  // compatibility: the kit always draws into the window's backing store.
  BColorControl(BPoint leftTop, color_control_layout layout, float cellSide, const char* name,
                BMessage* message = nullptr, bool bufferedDrawing = false);
  ~BColorControl() override;

  // Low byte ignored. Sends nothing.
  void SetValue(int32 value);
  void SetValue(rgb_color color);
  int32 Value() const { return value_; }
  rgb_color ValueAsColor() const;

  // Where changes go. With only a handler: the looper it is in now (the handler's window),
  // B_BAD_VALUE when it is in none. With only a looper: the looper itself. With both, they must
  // belong together (B_BAD_VALUE otherwise). With neither: the control's own window. The target
  // must outlive the control.
  status_t SetTarget(BHandler* handler, BLooper* looper = nullptr);
  BHandler* Target(BLooper** looper = nullptr) const;
  BMessage* Message() const { return message_.get(); }
  void SetMessage(BMessage* message);  // takes it

  color_control_layout Layout() const { return layout_; }
  float CellSize() const { return static_cast<float>(cell_); }
  bool IsBuffered() const { return buffered_; }

  // The parts, in the control's coordinates.
  BRect CellFrame(int32 index) const;  // index 0-255, column by column
  BRect RampFrame(Channel channel) const;
  BRect SwatchFrame() const { return swatch_; }
  // The colour of each of the 256 cells.
  static rgb_color CellColor(int32 index);

  void AttachedToWindow() override;
  void Draw(BRect update) override;
  void MouseDown(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
  void MouseUp(BPoint where) override;

 private:
  enum class Part { kNone, kCells, kRedRamp, kGreenRamp, kBlueRamp };

  void ComputeGeometry();
  Part PartAt(BPoint where) const;
  int32 CellAt(BPoint where) const;
  void Track(BPoint where);
  void ChangeByUser(int32 value);
  void Send() const;
  void StoreValue(int32 value);
  void RenderText();
  void RenderNumbers();

  void DrawCells();
  void DrawSwatch();
  void DrawNumbers();
  void DrawRamp(Channel channel);

  color_control_layout layout_;
  int32 cell_;
  int32 columns_;
  int32 rows_;
  bool buffered_;
  std::unique_ptr<BMessage> message_;
  BHandler* targetHandler_ = nullptr;
  BLooper* targetLooper_ = nullptr;
  int32 value_ = 0;
  Part tracking_ = Part::kNone;

  BRect cells_;
  BRect swatch_;
  BRect numbers_;
  std::array<BRect, 3> ramps_;

  int32 scale_;  // device pixels per logical pixel, those the font is rasterised for
  const kestrin::Font* font_;
  std::array<kestrin::CoverageMask, 3> channelNames_;
  std::array<kestrin::CoverageMask, 3> channelNumbers_;
};
