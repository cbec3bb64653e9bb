#include "platform/x11/X11Upload.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstring>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ErrorTrap.h"

namespace kestrin {

namespace {

std::atomic<bool> gSharedMemoryAllowed{true};

}  // namespace

void X11Upload::AllowSharedMemory(bool allowed) { gSharedMemoryAllowed.store(allowed); }

X11Upload::X11Upload(Display* display, const X11Visual& visual, const X11PixelFormat& format,
                     int32 width, int32 height)
    : display_(display), format_(format), width_(width), height_(height) {
  if (gSharedMemoryAllowed.load() && XShmQueryExtension(display)) {
    shared_ = AttachShared(visual);
  }
  if (!shared_) CreatePlain(visual);
  MakeStore();
}

X11Upload::~X11Upload() {
  X11ExtensionGuard guard;
  if (shared_) {
    XShmDetach(display_, &segment_);
    XSync(display_, False);
  }
  image_->data = nullptr;  // the memory is ours, not Xlib's to free
  XDestroyImage(image_);
  if (shared_) shmdt(segment_.shmaddr);
}

void X11Upload::Send(Drawable drawable, GC gc, const IntRect& area) {
  const IntRect r = area & IntRect{0, 0, width_, height_};
  if (r.IsEmpty()) return;
  if (!format_.IsDirect()) ConvertToImage(r);
  if (shared_ && IsLarge(r)) {
    // Completion events tell when the server has read the segment, so that the next turn does
    // not change pixels it is still reading.
    XShmPutImage(display_, drawable, gc, image_, r.left, r.top, r.left, r.top, unsigned(r.Width()),
                 unsigned(r.Height()), True);
    ++pending_;
  } else {
    XPutImage(display_, drawable, gc, image_, r.left, r.top, r.left, r.top, unsigned(r.Width()),
              unsigned(r.Height()));
  }
}

// A small area (a graph's new column) costs less through the socket than the shared segment
// does: its completion event would wake the window thread a second time every pulse.
bool X11Upload::IsLarge(const IntRect& area) {
  constexpr int64 kSmallestSharedUpload = 16 * 1024;  // pixels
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
    store_ = {reinterpret_cast<uint32*>(image_->data), width_, height_, image_->bytes_per_line / 4};
  } else {
    ownStore_.assign(size_t(width_) * size_t(height_), 0);
    store_ = {ownStore_.data(), width_, height_, width_};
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
