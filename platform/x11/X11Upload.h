#pragma once
// The pixels that reach the server: an XImage over shared memory (MIT-SHM) where the server
// takes it, over our own memory otherwise. Where the screen's format is the store's, the image's
// memory is the store itself.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <xcb/xcb.h>

#include <vector>

#include "platform/private/DisplayBackend.h"
#include "platform/private/PixelRegion.h"
#include "platform/x11/X11PixelFormat.h"
#include "platform/x11/X11Visual.h"

namespace kestrin {

class X11Upload {
 public:
  // Whether uploads made from now on may use shared memory (default yes).
  static void AllowSharedMemory(bool allowed);

  // A zeroed store of width x height and its image; `display` and `format` outlive it.
  X11Upload(Display* display, const X11Visual& visual, const X11PixelFormat& format, int32 width,
            int32 height);
  ~X11Upload();

  X11Upload(const X11Upload&) = delete;
  X11Upload& operator=(const X11Upload&) = delete;

  PixelStore Store() const { return store_; }
  bool IsShared() const { return shared_; }
  // Shared-memory uploads the server has not yet confirmed reading.
  bool IsBusy() const { return pending_ > 0; }
  // The server confirmed reading one of them (its MIT-SHM completion event arrived).
  void Completed() {
    if (pending_ > 0) --pending_;
  }

  // The pixels of content `area` to the same place in `drawable`, read from the store as
  // `layout` lays it out (a turned ring in two pieces). The requests are XCB's, so they cost
  // Xlib no bookkeeping, and the caller flushes XCB.
  void Send(Drawable drawable, GC gc, const IntRect& area, const PixelStore& layout);

 private:
  static bool IsLarge(const IntRect& area);

  void SendPiece(Drawable drawable, GC gc, const IntRect& stored, int32 contentLeft, bool shared);
  void SendThroughSocket(Drawable drawable, GC gc, const IntRect& stored, int32 contentLeft);

  bool AttachShared(const X11Visual& visual);
  bool MapSegment(size_t bytes);
  bool ServerAttached();
  bool DropSharedImage();
  void CreatePlain(const X11Visual& visual);
  void MakeStore();
  void ConvertToImage(const IntRect& area);

  Display* display_;
  xcb_connection_t* xcb_;
  const X11PixelFormat& format_;
  uint8 depth_;
  int32 width_;
  int32 height_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool shared_ = false;
  int pending_ = 0;
  std::vector<uint8> plain_;
  std::vector<uint8> packed_;  // a small image's rows, one after the other (grown as needed)
  std::vector<uint32> ownStore_;
  PixelStore store_;
};

}  // namespace kestrin
