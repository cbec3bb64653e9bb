#include "platform/x11/X11Upload.h"

#include <X11/Xlib-xcb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/private/CopyRows.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ErrorTrap.h"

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

X11Upload::X11Upload(Display* display, const X11Visual& visual, const X11PixelFormat& format,
                     int32 width, int32 height)
    : display_(display),
      xcb_(XGetXCBConnection(display)),
      format_(format),
      depth_(uint8(visual.Depth())),
      width_(width),
      height_(height) {
  if (gSharedMemoryAllowed.load() && XShmQueryExtension(display)) {
    shared_ = AttachShared(visual);
  }
  if (!shared_) CreatePlain(visual);
  MakeStore();
}

X11Upload::~X11Upload() {
  X11ExtensionGuard guard;
  // On a broken connection the server has let go of the segment already.
  if (shared_ && !IsBroken(display_)) {
    XShmDetach(display_, &segment_);
    XSync(display_, False);
  }
  image_->data = nullptr;  // the memory is ours, not Xlib's to free
  XDestroyImage(image_);
  if (shared_) shmdt(segment_.shmaddr);
}

// A large area goes through the segment in all its pieces, so that presenting it writes next
// to nothing to the socket.
void X11Upload::Send(Drawable drawable, GC gc, const IntRect& area, const PixelStore& layout) {
  const IntRect r = area & IntRect{0, 0, width_, height_};
  const bool shared = shared_ && IsLarge(r);
  layout.ForEachPiece(r, [&](const IntRect& stored, int32 contentLeft) {
    SendPiece(drawable, gc, stored, contentLeft, shared);
  });
}

void X11Upload::SendPiece(Drawable drawable, GC gc, const IntRect& r, int32 contentLeft,
                          bool shared) {
  if (r.IsEmpty()) return;
  if (!format_.IsDirect()) ConvertToImage(r);
  if (!shared) {
    SendThroughSocket(drawable, gc, r, contentLeft);
    return;
  }
  // Completion events tell when the server has read the segment, so that the window does not
  // move pixels it is still reading.
  xcb_shm_put_image(xcb_, uint32(drawable), uint32(XGContextFromGC(gc)), uint16(width_),
                    uint16(height_), uint16(r.left), uint16(r.top), uint16(r.Width()),
                    uint16(r.Height()), int16(contentLeft), int16(r.top), depth_,
                    XCB_IMAGE_FORMAT_Z_PIXMAP, 1, uint32(segment_.shmseg), 0);
  ++pending_;
}

// The image's rows of the area, each padded to 32 bits as the server's formats are, gathered
// into requests of at most kBytesPerRequest.
void X11Upload::SendThroughSocket(Drawable drawable, GC gc, const IntRect& r, int32 contentLeft) {
  const size_t bytesPerPixel = size_t(image_->bits_per_pixel / 8);
  const size_t rowBytes = size_t(r.Width()) * bytesPerPixel;
  const size_t paddedRow = (rowBytes + 3) & ~size_t(3);
  const int32 rowsPerRequest =
      std::min(r.Height(), int32(std::max<size_t>(1, kBytesPerRequest / paddedRow)));
  // As large as the largest request so far, so that a window sending only a column a pulse
  // keeps only a column's worth; it grows once, never per pulse.
  const size_t requestBytes = paddedRow * size_t(rowsPerRequest);
  if (requestBytes > packed_.size()) packed_.resize(requestBytes);
  for (int32 top = r.top; top < r.bottom; top += rowsPerRequest) {
    const int32 bottom = std::min(r.bottom, top + rowsPerRequest);
    const auto* from = reinterpret_cast<const uint8*>(image_->data) +
                       ptrdiff_t(top) * image_->bytes_per_line + size_t(r.left) * bytesPerPixel;
    CopyRows(from, image_->bytes_per_line, packed_.data(), ptrdiff_t(paddedRow), rowBytes,
             bottom - top);
    xcb_put_image(xcb_, XCB_IMAGE_FORMAT_Z_PIXMAP, uint32(drawable), uint32(XGContextFromGC(gc)),
                  uint16(r.Width()), uint16(bottom - top), int16(contentLeft), int16(top), 0,
                  depth_, uint32(paddedRow * size_t(bottom - top)), packed_.data());
  }
}

bool X11Upload::IsLarge(const IntRect& area) {
  return int64(area.Width()) * area.Height() >= kSmallestSharedUpload;
}

bool X11Upload::AttachShared(const X11Visual& visual) {
  image_ = XShmCreateImage(display_, visual.Get(), unsigned(visual.Depth()), ZPixmap, nullptr,
                           &segment_, unsigned(width_), unsigned(height_));
  if (image_ == nullptr) return false;
  const size_t bytes = size_t(image_->bytes_per_line) * size_t(height_);
  if (!MapSegment(bytes)) return DropSharedImage();
  image_->data = segment_.shmaddr;
  segment_.readOnly = False;
  if (!ServerAttached()) {
    shmdt(segment_.shmaddr);
    return DropSharedImage();
  }
  std::memset(image_->data, 0, bytes);
  return true;
}

bool X11Upload::MapSegment(size_t bytes) {
  segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment_.shmid < 0) return false;
  segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
  // Marked for removal while we are still its only user: however the process ends, the
  // segment goes with its last user and none is left behind. Linux lets the server attach
  // to a segment so marked.
  shmctl(segment_.shmid, IPC_RMID, nullptr);
  return segment_.shmaddr != reinterpret_cast<char*>(-1);
}

// The attach fails where the server cannot reach our memory (a remote display): check it.
bool X11Upload::ServerAttached() {
  X11ErrorTrap trap;
  const Bool attached = XShmAttach(display_, &segment_);
  XSync(display_, False);
  return attached && !trap.Caught();
}

bool X11Upload::DropSharedImage() {
  if (image_ != nullptr) {
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
  }
  return false;
}

void X11Upload::CreatePlain(const X11Visual& visual) {
  const int bytesPerLine = ((width_ * format_.BytesPerPixel()) + 3) & ~3;
  plain_.assign(size_t(bytesPerLine) * size_t(height_), 0);
  image_ = XCreateImage(display_, visual.Get(), unsigned(visual.Depth()), ZPixmap, 0,
                        reinterpret_cast<char*>(plain_.data()), unsigned(width_), unsigned(height_),
                        32, bytesPerLine);
}

// The image's own memory where its format is the store's; words of our own, converted as they
// are sent, otherwise.
void X11Upload::MakeStore() {
  if (format_.IsDirect()) {
    store_ = {reinterpret_cast<uint32*>(image_->data),
              width_,
              height_,
              image_->bytes_per_line / 4,
              {},
              0};
  } else {
    ownStore_.assign(size_t(width_) * size_t(height_), 0);
    store_ = {ownStore_.data(), width_, height_, width_, {}, 0};
  }
}

void X11Upload::ConvertToImage(const IntRect& area) {
  const int bytes = format_.BytesPerPixel();
  for (int32 y = area.top; y < area.bottom; ++y) {
    auto* to = reinterpret_cast<uint8*>(image_->data) + ptrdiff_t(y) * image_->bytes_per_line +
               area.left * bytes;
    format_.Convert(store_.Row(y) + area.left, to, area.Width());
  }
}

}  // namespace kestrin
