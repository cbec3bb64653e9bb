#include "platform/x11/X11Upload.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <atomic>

#include "platform/private/CopyRows.h"

namespace kestrin {

namespace {

std::atomic<bool> gSharedMemoryAllowed{true};

// Below this many pixels an area goes through the socket: its completion event would wake the
// window thread a second time every pulse.
constexpr int64 kSmallestSharedUpload = 16 * 1024;
// The most bytes of pixels one request through the socket carries: far below any server's
// request limit, and the size of the buffer the rows are gathered in.
constexpr size_t kBytesPerRequest = 64 * 1024;

}  // namespace

void X11Upload::AllowSharedMemory(bool allowed) { gSharedMemoryAllowed.store(allowed); }

// Where the screen's pixels are the store's words, the segment is the store: the window's
// pixels are held once, and a large upload copies nothing. Otherwise the store cannot be what
// the server reads, and a segment the size of the window would be a second copy of it, held
// for nothing between uploads: a small one, attached and given back at once, says whether the
// server can reach our memory at all.
X11Upload::X11Upload(Display* display, const X11Visual& visual, const X11PixelFormat& format,
                     int32 width, int32 height)
    : display_(display),
      xcb_(XGetXCBConnection(display)),
      format_(format),
      depth_(uint8(visual.Depth())),
      width_(width),
      height_(height) {
  if (gSharedMemoryAllowed.load() && XShmQueryExtension(display)) {
    constexpr auto kChecked = X11SharedSegment::Attach::kChecked;
    const size_t bytes = format_.IsDirect() ? size_t(width_) * size_t(height_) * 4 : 1;
    auto segment = std::make_unique<X11SharedSegment>(display_, bytes, kChecked);
    shared_ = segment->Usable();
    if (shared_ && format_.IsDirect()) storeSegment_ = std::move(segment);
  }
  MakeStore();
}

void X11Upload::MakeStore() {
  uint32* pixels = nullptr;
  if (storeSegment_ != nullptr) {
    pixels = reinterpret_cast<uint32*>(storeSegment_->Memory());
  } else {
    ownStore_.assign(size_t(width_) * size_t(height_), 0);
    pixels = ownStore_.data();
  }
  store_ = {pixels, width_, height_, width_, {}, 0};
}

// Completions come in the order of the uploads, and one for a later upload means the server is
// done with every earlier one too (an upload it refused, to a window already gone, has none).
void X11Upload::Completed(uint32 segment) {
  if (storeSegment_ != nullptr && segment == storeSegment_->Id()) {
    if (pending_ > 0) --pending_;
    return;
  }
  const auto read = std::find_if(inFlight_.begin(), inFlight_.end(),
                                 [segment](const auto& held) { return held->Id() == segment; });
  if (read == inFlight_.end()) return;
  for (auto held = inFlight_.begin(); held != read + 1; ++held) (*held)->ServerAttached();
  inFlight_.erase(inFlight_.begin(), read + 1);
}

// A large area goes through shared memory in all its pieces, so that presenting it writes next
// to nothing to the socket.
IntRect X11Upload::Send(Drawable drawable, GC gc, const IntRect& area, const PixelStore& layout,
                        size_t& socketBytes) {
  const IntRect r = area & IntRect{0, 0, width_, height_};
  if (r.IsEmpty()) return {};
  if (shared_ && IsLarge(r)) {
    if (storeSegment_ != nullptr) {
      layout.ForEachPiece(r, [&](const IntRect& stored, int32 contentLeft) {
        SendFromStore(drawable, gc, stored, contentLeft);
      });
      return {};
    }
    if (SendThroughSegment(drawable, gc, r, layout)) return {};
  }
  const size_t rowBytes = PaddedRow(r.Width());
  const auto rows = int32(std::min(size_t(r.Height()), socketBytes / rowBytes));
  socketBytes -= size_t(rows) * rowBytes;
  layout.ForEachPiece({r.left, r.top, r.right, r.top + rows},
                      [&](const IntRect& stored, int32 contentLeft) {
                        SendThroughSocket(drawable, gc, stored, contentLeft);
                      });
  return {r.left, r.top + rows, r.right, r.bottom};
}

bool X11Upload::IsLarge(const IntRect& area) {
  return int64(area.Width()) * area.Height() >= kSmallestSharedUpload;
}

// Each row padded to 32 bits, as the server's formats are.
size_t X11Upload::PaddedRow(int32 width) const {
  return (size_t(width) * size_t(format_.BytesPerPixel()) + 3) & ~size_t(3);
}

// The stored pixels of `stored` in the screen's format, a row every `toStride` bytes.
void X11Upload::Pack(const IntRect& stored, uint8* to, ptrdiff_t toStride) const {
  if (format_.IsDirect()) {
    CopyRows(store_.Row(stored.top) + stored.left, ptrdiff_t(store_.stride) * 4, to, toStride,
             size_t(stored.Width()) * 4, stored.Height());
    return;
  }
  for (int32 y = stored.top; y < stored.bottom; ++y, to += toStride) {
    format_.Convert(store_.Row(y) + stored.left, to, stored.Width());
  }
}

// Completion events tell when the server has read the store, so that the window does not move
// pixels it is still reading.
void X11Upload::SendFromStore(Drawable drawable, GC gc, const IntRect& r, int32 contentLeft) {
  if (r.IsEmpty()) return;
  xcb_shm_put_image(xcb_, uint32(drawable), uint32(XGContextFromGC(gc)), uint16(width_),
                    uint16(height_), uint16(r.left), uint16(r.top), uint16(r.Width()),
                    uint16(r.Height()), int16(contentLeft), int16(r.top), depth_,
                    XCB_IMAGE_FORMAT_Z_PIXMAP, 1, storeSegment_->Id(), 0);
  ++pending_;
}

// The area's pixels, converted and laid out as the content is, in a segment of their own that
// is given back once the server's completion says it has read them. None is left waiting on
// the window: the store is free to change at once.
bool X11Upload::SendThroughSegment(Drawable drawable, GC gc, const IntRect& area,
                                   const PixelStore& layout) {
  const size_t rowBytes = PaddedRow(area.Width());
  auto segment = std::make_unique<X11SharedSegment>(display_, rowBytes * size_t(area.Height()),
                                                    X11SharedSegment::Attach::kTrusted);
  if (!segment->Usable()) return false;
  const size_t bytesPerPixel = size_t(format_.BytesPerPixel());
  layout.ForEachPiece(area, [&](const IntRect& stored, int32 contentLeft) {
    uint8* to = segment->Memory() + size_t(stored.top - area.top) * rowBytes +
                size_t(contentLeft - area.left) * bytesPerPixel;
    Pack(stored, to, ptrdiff_t(rowBytes));
  });
  xcb_shm_put_image(xcb_, uint32(drawable), uint32(XGContextFromGC(gc)), uint16(area.Width()),
                    uint16(area.Height()), 0, 0, uint16(area.Width()), uint16(area.Height()),
                    int16(area.left), int16(area.top), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 1,
                    segment->Id(), 0);
  inFlight_.push_back(std::move(segment));
  return true;
}

// The rows of the area gathered into requests of at most kBytesPerRequest.
void X11Upload::SendThroughSocket(Drawable drawable, GC gc, const IntRect& r, int32 contentLeft) {
  if (r.IsEmpty()) return;
  const size_t paddedRow = PaddedRow(r.Width());
  const int32 rowsPerRequest =
      std::min(r.Height(), int32(std::max<size_t>(1, kBytesPerRequest / paddedRow)));
  // As large as the largest request so far, so that a window sending only a column a pulse
  // keeps only a column's worth; it grows once, never per pulse.
  const size_t requestBytes = paddedRow * size_t(rowsPerRequest);
  if (requestBytes > packed_.size()) packed_.resize(requestBytes);
  for (int32 top = r.top; top < r.bottom; top += rowsPerRequest) {
    const int32 bottom = std::min(r.bottom, top + rowsPerRequest);
    Pack({r.left, top, r.right, bottom}, packed_.data(), ptrdiff_t(paddedRow));
    xcb_put_image(xcb_, XCB_IMAGE_FORMAT_Z_PIXMAP, uint32(drawable), uint32(XGContextFromGC(gc)),
                  uint16(r.Width()), uint16(bottom - top), int16(contentLeft), int16(top), 0,
                  depth_, uint32(paddedRow * size_t(bottom - top)), packed_.data());
  }
}

}  // namespace kestrin
