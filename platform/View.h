#pragma once
// BView: a rectangle of a window that draws itself and takes mouse events. Views form a tree;
// a view's frame is in its parent's coordinates, its bounds in its own: (0, 0)-(w, h).
//
// Drawing goes to the window's backing store, in view coordinates, clipped to the view (and its
// ancestors) and, inside Draw(), to the area being updated. Coordinates are logical pixels: on a
// screen of scale S (BScreen) each is S x S device pixels of the store, so whatever a view
// draws keeps its size and place at any scale. The window fills a view with its view
// colour just before its Draw() (not at all for B_TRANSPARENT_32_BIT), and presents what
// changed to the screen once per cycle of its loop. Every call here belongs to the window's
// thread once the window is shown (or to a thread holding the window's lock).

#include <memory>
#include <string>
#include <vector>

#include "platform/Handler.h"
#include "platform/InterfaceDefs.h"
#include "platform/Rect.h"

class BBitmap;
class BWindow;

namespace kestrin {
class WindowThread;
struct RootViewKey;
}  // namespace kestrin

class BView : public BHandler {
 public:
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
  // The hidden root of a window's views, which only the window's kit side makes: in the window
  // from the start, so that whatever is added to it is attached at once.
  BView(const kestrin::RootViewKey&, BWindow& window, kestrin::WindowThread& host);
  // Deletes the children still attached.
  ~BView() override;

  // The view owns the child from here on. When this view is in a window, the child's
  // AttachedToWindow() (and its children's) runs now, on the calling thread.
  void AddChild(BView* child, BView* before = nullptr);
  bool RemoveChild(BView* child);  // the caller owns the child again
  int32 CountChildren() const { return static_cast<int32>(children_.size()); }
  BView* ChildAt(int32 index) const;
  // nullptr for a view at the top of its window's tree, and for one in no tree.
  BView* Parent() const { return parent_ != nullptr && !parent_->isRoot_ ? parent_ : nullptr; }
  BWindow* Window() const { return window_; }

  BRect Frame() const { return frame_; }
  BRect Bounds() const;
  void MoveBy(float dx, float dy);
  void MoveTo(float x, float y);
  void MoveTo(BPoint where) { MoveTo(where.x, where.y); }
  // Frame: right = left + width, bottom = top + height.
  void ResizeTo(float width, float height);
  void ResizeBy(float dWidth, float dHeight);

  uint32 Flags() const { return flags_; }
  uint32 ResizingMode() const { return resizingMode_; }

  // Hooks.
  virtual void AttachedToWindow();
  virtual void DetachedFromWindow();
  // update: the part to repaint, in view coordinates; drawing is clipped to it.
  virtual void Draw(BRect update);
  // For a view made with B_DRAW_ON_CHILDREN: drawing over its children, once they have drawn
  // the update (clipped to it, and to this view, as Draw() is).
  virtual void DrawAfterChildren(BRect update);
  virtual void Pulse();
  void MessageReceived(BMessage* message) override;
  // The view under the pointer gets MouseDown; it keeps getting MouseMoved and then MouseUp
  // until the last button is released, wherever the pointer goes. Points in view coordinates.
  virtual void MouseDown(BPoint where);
  virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
  virtual void MouseUp(BPoint where);
  // Where the pointer was at the last mouse event of the window (view coordinates), and the
  // buttons held then. Does not wait.
  void GetMouse(BPoint* where, uint32* buttons) const;

  // What a view shows before it is given a colour of its own, and what a window shows where no
  // view covers it.
  static constexpr rgb_color kDefaultViewColor{255, 255, 255, 255};

  void SetViewColor(rgb_color color) { viewColor_ = color; }
  void SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255) {
    SetViewColor(rgb_color{red, green, blue, alpha});
  }
  rgb_color ViewColor() const { return viewColor_; }
  void SetHighColor(rgb_color color) { highColor_ = color; }
  void SetHighColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255) {
    SetHighColor(rgb_color{red, green, blue, alpha});
  }
  rgb_color HighColor() const { return highColor_; }

  // Asks for Draw() of the whole view, or of part of it (view coordinates), on the next cycle
  // of the window's loop.
  void Invalidate();
  void Invalidate(BRect area);

  // Drawing, in view coordinates. Rectangles are inclusive pixel rectangles; invalid ones draw
  // nothing. Colours are opaque: alpha is ignored.
  void FillRect(BRect area);
  void FillRect(BRect area, rgb_color color);
  void StrokeRect(BRect area);              // one-pixel outline inside the rectangle
  void StrokeLine(BPoint from, BPoint to);  // one pixel wide, both end points included
  // Copies the source part of the bitmap 1:1 to the destination's top-left corner, never
  // scaled: a source larger than the destination is cut at its edges, a smaller one leaves the
  // rest of the destination as it was. Nothing when either rectangle is invalid. The part of the
  // source outside the bitmap draws nothing.
  void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination);
  void DrawBitmap(const BBitmap* bitmap, BPoint where);
  // Moves what the view shows: the pixels of source (clipped to the view) go to destination
  // (offset by destination.LeftTop() - source.LeftTop(), clipped to the view). The parts of the
  // destination whose source lies outside the view, or still waits to be drawn, are invalidated
  // so that Draw() repaints them. Sizes are taken from the source.
  void CopyBits(BRect source, BRect destination);
  // Blends `color` over what is there by an 8-bit coverage mask (0 leaves the pixel, 255
  // replaces it), mixing in linear light (sRGB transfer). The mask's first pixel lands at
  // topLeft (rounded to a pixel); stride is the mask's row length in bytes. Anti-aliased shapes
  // and glyphs are drawn with it.
  void FillCoverage(BPoint topLeft, const uint8* coverage, int32 width, int32 height, int32 stride,
                    rgb_color color);

  // Coordinates between this view and its window's content area (or its parent).
  BPoint ConvertToWindow(BPoint point) const;
  BRect ConvertToWindow(BRect rect) const;
  BPoint ConvertFromWindow(BPoint point) const;
  BRect ConvertFromWindow(BRect rect) const;
  BPoint ConvertToParent(BPoint point) const { return point + frame_.LeftTop(); }
  BRect ConvertToParent(BRect rect) const { return rect.OffsetByCopy(frame_.LeftTop()); }

  BView* FindView(const char* name);

 protected:
  // FillCoverage with a mask of device pixels, for what the kit's own views render at the
  // screen's resolution (text): its first pixel lands deviceLeft, deviceTop device pixels right
  // of and below the view's top left corner.
  void FillDeviceCoverage(int32 deviceLeft, int32 deviceTop, const uint8* coverage, int32 width,
                          int32 height, int32 stride, rgb_color color);

 private:
  void AttachTo(BWindow* window, kestrin::WindowThread* host);
  void DetachFromWindow();

  BRect frame_;
  uint32 resizingMode_;
  uint32 flags_;
  rgb_color viewColor_ = kDefaultViewColor;
  rgb_color highColor_{0, 0, 0, 255};
  BView* parent_ = nullptr;
  BWindow* window_ = nullptr;
  kestrin::WindowThread* host_ = nullptr;  // the window's kit side, while in a window
  bool isRoot_ = false;
  std::vector<std::unique_ptr<BView>> children_;
};
