#include "platform/View.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Bitmap.h"
#include "platform/RoundHalfAway.h"
#include "platform/Window.h"
#include "platform/private/BackingStore.h"
#include "platform/private/CopyRows.h"
#include "platform/private/SrgbTables.h"
#include "platform/private/WindowThread.h"

using kestrin::BackingStore;
using kestrin::IntRect;
using kestrin::PixelsOf;
using kestrin::PixelStore;
using kestrin::PixelWord;
using kestrin::RectOf;

namespace {

// Where a view may draw right now, in device pixels: the window's store, the clip, the view's
// origin in the window and the device pixels per logical pixel. Empty clip when the view is in
// no window or the window has no store yet.
struct Canvas {
  kestrin::WindowThread* window = nullptr;
  BackingStore* store = nullptr;
  IntRect clip;
  int32 originX = 0;
  int32 originY = 0;
  int32 scale = 1;

  bool IsEmpty() const { return window == nullptr || clip.IsEmpty(); }
  // A logical rectangle of the view in the store.
  IntRect ToDevice(const IntRect& area) const {
    return area.Scaled(scale).Offset(originX, originY);
  }
};

Canvas CanvasOf(const BView* view, kestrin::WindowThread* host) {
  Canvas canvas;
  if (host == nullptr) return canvas;
  canvas.window = host;
  canvas.store = &host->Store();
  canvas.scale = canvas.window->Scale();
  canvas.clip = canvas.window->ToDevice(canvas.window->DrawingClip(view));
  const BPoint origin = view->ConvertToWindow(BPoint(0, 0));
  canvas.originX = int32(RoundHalfAway(origin.x)) * canvas.scale;
  canvas.originY = int32(RoundHalfAway(origin.y)) * canvas.scale;
  return canvas;
}

// The sRGB transfer functions, as tables the build made: decoding is a lookup, encoding a binary
// search over the linear values half-way between neighbouring codes, which rounds to the nearest
// code exactly.
class SrgbTables {
 public:
  static constexpr float ToLinear(uint8 code) { return kestrin::srgb_tables::kLinearOfCode[code]; }
  static uint8 FromLinear(float linear) {
    const auto& midpoints = kestrin::srgb_tables::kMidpointAbove;
    return uint8(std::upper_bound(midpoints.begin(), midpoints.end(), linear) - midpoints.begin());
  }
};

uint8 BlendChannel(uint8 under, uint8 over, uint8 coverage) {
  const float a = coverage / 255.0f;
  const float below = SrgbTables::ToLinear(under);
  return SrgbTables::FromLinear(below + (SrgbTables::ToLinear(over) - below) * a);
}

uint32 BlendWord(uint32 under, rgb_color over, uint8 coverage) {
  const uint8 red = BlendChannel(uint8(under >> 16), over.red, coverage);
  const uint8 green = BlendChannel(uint8(under >> 8), over.green, coverage);
  const uint8 blue = BlendChannel(uint8(under), over.blue, coverage);
  return (uint32(red) << 16) | (uint32(green) << 8) | uint32(blue);
}

// Blends `color` over the store's pixels of `target` (device pixels, clipped already) by the
// coverage coverageAt(x, y) gives for each.
template <typename CoverageAt>
void BlendCoverage(const Canvas& canvas, const IntRect& target, rgb_color color,
                   CoverageAt coverageAt) {
  if (target.IsEmpty()) return;
  const uint32 solid = PixelWord(color);
  for (int32 y = target.top; y < target.bottom; ++y) {
    for (int32 x = target.left; x < target.right; ++x) {
      const uint8 coverage = coverageAt(x, y);
      if (coverage == 0) continue;
      uint32* word = canvas.store->Pixels().At(x, y);
      *word = coverage == 255 ? solid : BlendWord(*word, color, coverage);
    }
  }
  canvas.store->Touched(target);
}

}  // namespace

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name), frame_(frame), resizingMode_(resizingMode), flags_(flags) {}

BView::BView(const kestrin::RootViewKey&, BWindow& window, kestrin::WindowThread& host)
    : BHandler(nullptr),
      frame_(),
      resizingMode_(B_FOLLOW_NONE),
      flags_(0),
      window_(&window),
      host_(&host),
      isRoot_(true) {
  SetLooper(&window);
}

BView::~BView() = default;

// --- tree ------------------------------------------------------------------------------------

void BView::AddChild(BView* child, BView* before) {
  if (child == nullptr || child == this || child->parent_ != nullptr || child->window_ != nullptr) {
    return;
  }
  auto position = std::find_if(children_.begin(), children_.end(),
                               [before](const auto& c) { return c.get() == before; });
  children_.insert(position, std::unique_ptr<BView>(child));
  child->parent_ = this;
  if (window_ != nullptr) {
    child->AttachTo(window_, host_);
    child->Invalidate();
  }
}

bool BView::RemoveChild(BView* child) {
  auto position = std::find_if(children_.begin(), children_.end(),
                               [child](const auto& c) { return c.get() == child; });
  if (position == children_.end()) return false;
  if (window_ != nullptr) {
    child->Invalidate();
    child->DetachFromWindow();
    host_->ForgetView(child);
  }
  position->release();
  children_.erase(position);
  child->parent_ = nullptr;
  return true;
}

BView* BView::ChildAt(int32 index) const {
  if (index < 0 || index >= CountChildren()) return nullptr;
  return children_[size_t(index)].get();
}

BView* BView::FindView(const char* name) {
  if (!isRoot_ && name != nullptr && std::strcmp(Name(), name) == 0) return this;
  for (const auto& child : children_) {
    if (BView* found = child->FindView(name)) return found;
  }
  return nullptr;
}

void BView::AttachTo(BWindow* window, kestrin::WindowThread* host) {
  window_ = window;
  host_ = host;
  SetLooper(window);
  AttachedToWindow();
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->AttachTo(window, host);
}

void BView::DetachFromWindow() {
  for (const auto& child : children_) child->DetachFromWindow();
  DetachedFromWindow();
  window_ = nullptr;
  host_ = nullptr;
  SetLooper(nullptr);
}

// --- geometry --------------------------------------------------------------------------------

BRect BView::Bounds() const { return BRect(0, 0, frame_.Width(), frame_.Height()); }

void BView::MoveTo(float x, float y) { MoveBy(x - frame_.left, y - frame_.top); }

void BView::MoveBy(float dx, float dy) {
  if (dx == 0 && dy == 0) return;
  Invalidate();
  frame_.OffsetBy(dx, dy);
  Invalidate();
}

void BView::ResizeTo(float width, float height) {
  Invalidate();
  frame_.right = frame_.left + width;
  frame_.bottom = frame_.top + height;
  Invalidate();
}

void BView::ResizeBy(float dWidth, float dHeight) {
  ResizeTo(frame_.Width() + dWidth, frame_.Height() + dHeight);
}

BPoint BView::ConvertToWindow(BPoint point) const {
  for (const BView* v = this; v != nullptr; v = v->parent_) point += v->frame_.LeftTop();
  return point;
}

BRect BView::ConvertToWindow(BRect rect) const {
  return BRect(ConvertToWindow(rect.LeftTop()), ConvertToWindow(rect.RightBottom()));
}

BPoint BView::ConvertFromWindow(BPoint point) const {
  for (const BView* v = this; v != nullptr; v = v->parent_) point -= v->frame_.LeftTop();
  return point;
}

BRect BView::ConvertFromWindow(BRect rect) const {
  return BRect(ConvertFromWindow(rect.LeftTop()), ConvertFromWindow(rect.RightBottom()));
}

// --- hooks -----------------------------------------------------------------------------------

void BView::AttachedToWindow() {}
void BView::DetachedFromWindow() {}
void BView::Draw(BRect) {}
void BView::Pulse() {}
void BView::MessageReceived(BMessage* message) { BHandler::MessageReceived(message); }
void BView::MouseDown(BPoint) {}
void BView::MouseMoved(BPoint, uint32, const BMessage*) {}

void BView::DrawAfterChildren(BRect) {}
void BView::MouseUp(BPoint) {}

void BView::GetMouse(BPoint* where, uint32* buttons) const {
  BPoint point;
  uint32 held = 0;
  if (host_ != nullptr) {
    point = ConvertFromWindow(host_->LastMouse());
    held = host_->MouseButtons();
  }
  if (where != nullptr) *where = point;
  if (buttons != nullptr) *buttons = held;
}

// --- drawing ---------------------------------------------------------------------------------

void BView::Invalidate() { Invalidate(Bounds()); }

void BView::Invalidate(BRect area) {
  if (host_ == nullptr || !area.IsValid()) return;
  host_->Invalidate(PixelsOf(ConvertToWindow(area)) & host_->VisibleArea(this));
}

void BView::FillRect(BRect area) { FillRect(area, highColor_); }

void BView::FillRect(BRect area, rgb_color color) {
  const Canvas canvas = CanvasOf(this, host_);
  if (canvas.IsEmpty()) return;
  const IntRect target = canvas.ToDevice(PixelsOf(area)) & canvas.clip;
  if (target.IsEmpty()) return;
  canvas.store->Fill(target, PixelWord(color));
}

void BView::StrokeRect(BRect area) {
  const IntRect r = PixelsOf(area);
  if (r.IsEmpty()) return;
  const auto fill = [this](const IntRect& edge) { FillRect(RectOf(edge)); };
  fill({r.left, r.top, r.right, r.top + 1});
  fill({r.left, r.bottom - 1, r.right, r.bottom});
  fill({r.left, r.top, r.left + 1, r.bottom});
  fill({r.right - 1, r.top, r.right, r.bottom});
}

void BView::StrokeLine(BPoint from, BPoint to) {
  const Canvas canvas = CanvasOf(this, host_);
  if (canvas.IsEmpty()) return;
  int32 x = int32(RoundHalfAway(from.x));
  int32 y = int32(RoundHalfAway(from.y));
  const int32 endX = int32(RoundHalfAway(to.x));
  const int32 endY = int32(RoundHalfAway(to.y));
  const int32 dx = std::abs(endX - x);
  const int32 dy = -std::abs(endY - y);
  const int32 stepX = x < endX ? 1 : -1;
  const int32 stepY = y < endY ? 1 : -1;
  const uint32 word = PixelWord(highColor_);
  for (int32 error = dx + dy;;) {
    const IntRect pixel = canvas.ToDevice({x, y, x + 1, y + 1}) & canvas.clip;
    if (!pixel.IsEmpty()) canvas.store->Fill(pixel, word);
    if (x == endX && y == endY) break;
    const int32 twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += stepX;
    }
    if (twice <= dx) {
      error += dx;
      y += stepY;
    }
  }
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where) {
  if (bitmap == nullptr) return;
  const BRect bounds = bitmap->Bounds();
  DrawBitmap(bitmap, bounds, bounds.OffsetByCopy(where - bounds.LeftTop()));
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination) {
  if (bitmap == nullptr || bitmap->InitCheck() != B_OK || !source.IsValid() ||
      !destination.IsValid()) {
    return;
  }
  const Canvas canvas = CanvasOf(this, host_);
  if (canvas.IsEmpty()) return;
  // Logical pixels first, as the program gives them; then the bitmap's own pixels and the
  // store's device pixels.
  const int32 bitmapScale = bitmap->Scale();
  const IntRect from = PixelsOf(source);
  const IntRect to = PixelsOf(destination);
  const IntRect pixels{0, 0, bitmap->PixelWidth() / bitmapScale,
                       bitmap->PixelHeight() / bitmapScale};
  const int32 dx = to.left - from.left;
  const int32 dy = to.top - from.top;
  const IntRect target = canvas.ToDevice((from & pixels).Offset(dx, dy) & to) & canvas.clip;
  if (target.IsEmpty()) return;
  const auto* bits = static_cast<const uint32*>(bitmap->Bits());
  const int32 bitmapStride = bitmap->BytesPerRow() / 4;
  // Where the bitmap's pixel (0, 0) lands in the content, and how many of its pixels make one
  // of the store's: a bitmap at the display's scale is copied 1:1, another one is sampled.
  const int32 originX = canvas.originX + dx * canvas.scale;
  const int32 originY = canvas.originY + dy * canvas.scale;
  const auto bitmapPixel = [&](int32 device, int32 origin) {
    return (device - origin) * bitmapScale / canvas.scale;
  };
  const PixelStore& store = canvas.store->Pixels();
  if (bitmapScale == canvas.scale) {
    store.ForEachPiece(target, [&](const IntRect& stored, int32 contentLeft) {
      kestrin::CopyRows(
          bits + ptrdiff_t(stored.top - originY) * bitmapStride + (contentLeft - originX),
          ptrdiff_t(bitmapStride) * 4, store.Row(stored.top) + stored.left,
          ptrdiff_t(store.stride) * 4, size_t(stored.Width()) * 4, stored.Height());
    });
    canvas.store->Touched(target);
    return;
  }
  store.ForEachPiece(target, [&](const IntRect& stored, int32 contentLeft) {
    for (int32 y = stored.top; y < stored.bottom; ++y) {
      const uint32* row = bits + ptrdiff_t(bitmapPixel(y, originY)) * bitmapStride;
      uint32* out = store.Row(y) + stored.left;
      for (int32 i = 0; i < stored.Width(); ++i)
        out[i] = row[bitmapPixel(contentLeft + i, originX)];
    }
  });
  canvas.store->Touched(target);
}

void BView::CopyBits(BRect source, BRect destination) {
  if (host_ == nullptr || !source.IsValid() || !destination.IsValid()) return;
  kestrin::WindowThread& internals = *host_;
  if (!internals.Store().HasPixels()) return;
  const IntRect visible = internals.VisibleArea(this);
  const IntRect from = PixelsOf(ConvertToWindow(source));
  const IntRect to = PixelsOf(ConvertToWindow(destination));
  const int32 dx = to.left - from.left;
  const int32 dy = to.top - from.top;

  const IntRect wanted = from.Offset(dx, dy) & visible;
  const IntRect moved = (from & visible).Offset(dx, dy) & visible;
  // What the destination could not take from inside the view is drawn afresh.
  IntRect missing[4];
  const int32 count = kestrin::Subtract(wanted, moved, missing);
  if (!moved.IsEmpty()) {
    const IntRect origin = moved.Offset(-dx, -dy);
    // A strip chart's scroll leaves behind just the part it redraws: then the store need not
    // move a pixel.
    IntRect left[4];
    const IntRect redrawn = count == 1 ? missing[0] : IntRect{};
    const bool vacatedRedrawn =
        kestrin::Subtract(origin | moved, moved, left) == 1 && redrawn.Contains(left[0]);
    internals.MoveStore(origin, dx, dy, vacatedRedrawn);
  }
  for (int32 i = 0; i < count; ++i) internals.Invalidate(missing[i]);
}

void BView::FillCoverage(BPoint topLeft, const uint8* coverage, int32 width, int32 height,
                         int32 stride, rgb_color color) {
  if (coverage == nullptr || width <= 0 || height <= 0) return;
  const Canvas canvas = CanvasOf(this, host_);
  if (canvas.IsEmpty()) return;
  const int32 left = int32(RoundHalfAway(topLeft.x));
  const int32 top = int32(RoundHalfAway(topLeft.y));
  const IntRect target = canvas.ToDevice({left, top, left + width, top + height}) & canvas.clip;
  // Each mask pixel covers one logical pixel: scale x scale device pixels.
  BlendCoverage(canvas, target, color, [&](int32 x, int32 y) {
    const int32 maskX = (x - canvas.originX) / canvas.scale - left;
    const int32 maskY = (y - canvas.originY) / canvas.scale - top;
    return coverage[ptrdiff_t(maskY) * stride + maskX];
  });
}

void BView::FillDeviceCoverage(int32 deviceLeft, int32 deviceTop, const uint8* coverage,
                               int32 width, int32 height, int32 stride, rgb_color color) {
  if (coverage == nullptr || width <= 0 || height <= 0) return;
  const Canvas canvas = CanvasOf(this, host_);
  if (canvas.IsEmpty()) return;
  const int32 left = canvas.originX + deviceLeft;
  const int32 top = canvas.originY + deviceTop;
  const IntRect target = IntRect{left, top, left + width, top + height} & canvas.clip;
  BlendCoverage(canvas, target, color, [&](int32 x, int32 y) {
    return coverage[ptrdiff_t(y - top) * stride + (x - left)];
  });
}
