#pragma once
// The pixels that reach the server: through shared memory (MIT-SHM) where the server takes it,
// through the socket otherwise. Where the screen's format is the store's, the shared memory is
// the store itself; otherwise a large upload's pixels, converted, go in a segment of their own,
// held only until the server has read them.

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <deque>
#include <memory>
#include <vector>

#include "platform/private/DisplayBackend.h"
#include "platform/private/PixelRegion.h"
#include "platform/x11/X11PixelFormat.h"
#include "platform/x11/X11SharedSegment.h"
#include "platform/x11/X11Visual.h"

namespace kestrin {

class X11Upload {
 public:
  // Whether uploads made from now on may use shared memory (default yes).
  static void AllowSharedMemory(bool allowed);

  // A zeroed store of width x height; `display` and `format` outlive it.
  X11Upload(Display* display, const X11Visual& visual, const X11PixelFormat& format, int32 width,
            int32 height);

  X11Upload(const X11Upload&) = delete;
  X11Upload& operator=(const X11Upload&) = delete;

  PixelStore Store() const { return store_; }
  bool IsShared() const { return shared_; }
  // Uploads from the store itself that the server has not yet confirmed reading.
  bool IsBusy() const { return pending_ > 0; }
  // The server confirmed reading an upload from `segment` (its MIT-SHM completion event).
  void Completed(uint32 segment);

  // The pixels of content `area` to the same place in `drawable`, read from the store as
  // `layout` lays it out (a turned ring in two pieces). The requests are XCB's, so they cost
  // Xlib no bookkeeping, and the caller flushes XCB. Pixels going through the socket spend
  // `socketBytes`: the rows past what is left of it are not sent, and returned (empty when all
  // of the area went).
  IntRect Send(Drawable drawable, GC gc, const IntRect& area, const PixelStore& layout,
               size_t& socketBytes);

 private:
  static bool IsLarge(const IntRect& area);

  void MakeStore();
  size_t PaddedRow(int32 width) const;
  void Pack(const IntRect& stored, uint8* to, ptrdiff_t toStride) const;
  void SendFromStore(Drawable drawable, GC gc, const IntRect& stored, int32 contentLeft);
  bool SendThroughSegment(Drawable drawable, GC gc, const IntRect& area, const PixelStore& layout);
  void SendThroughSocket(Drawable drawable, GC gc, const IntRect& stored, int32 contentLeft);

  Display* display_;
  xcb_connection_t* xcb_;
  const X11PixelFormat& format_;
  uint8 depth_;
  int32 width_;
  int32 height_;
  bool shared_ = false;
  int pending_ = 0;
  std::unique_ptr<X11SharedSegment> storeSegment_;  // the store, where it is the screen's format
  std::deque<std::unique_ptr<X11SharedSegment>> inFlight_;  // one upload's each, oldest first
  std::vector<uint32> ownStore_;
  std::vector<uint8> packed_;  // a small upload's rows, one after the other (grown as needed)
  PixelStore store_;
};

}  // namespace kestrin
