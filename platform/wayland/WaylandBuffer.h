#pragma once
// One shared-memory buffer of a window's size: the pixels the compositor reads while it holds
// the buffer, and what they lack of the backing store since this buffer was last filled (its
// backlog).

#include <wayland-client.h>

#include "platform/SupportDefs.h"
#include "platform/posix/UniqueFd.h"
#include "platform/private/DisplayBackend.h"
#include "platform/private/PixelRegion.h"
#include "platform/wayland/BufferBacklog.h"
#include "platform/wayland/WaylandObject.h"

namespace kestrin {

class WaylandBuffer {
 public:
  // width x height device pixels, XRGB8888. Throws std::runtime_error when the memory cannot be
  // had.
  WaylandBuffer(wl_shm* shm, int32 width, int32 height);
  ~WaylandBuffer();

  WaylandBuffer(const WaylandBuffer&) = delete;
  WaylandBuffer& operator=(const WaylandBuffer&) = delete;

  wl_buffer* Get() const { return buffer_.get(); }
  int32 Width() const { return width_; }
  int32 Height() const { return height_; }
  // The compositor may read it: attached and not released yet.
  bool IsBusy() const { return busy_; }
  void Attached() { busy_ = true; }

  // Everything this buffer lacks from now on (a new buffer lacks all of it).
  void Lacks(const Damage& damage) { backlog_.Lacks(damage); }
  void LacksAll() { backlog_.LacksAll(); }
  // Cycles missed since it was last brought up to date: the free buffer that missed fewest
  // costs least to bring up to date.
  int32 CyclesMissed() const { return backlog_.CyclesMissed(); }
  // Brings the pixels up to the store (see BufferBacklog), opaque: from `shown`, the buffer last
  // shown, where that takes one copy of each pixel, from the store otherwise.
  void CatchUp(const PixelStore& store, const WaylandBuffer* shown);

 private:
  static void Released(void* data, wl_buffer* buffer);
  PixelStore Pixels() const { return {pixels_, width_, height_, width_, {}, 0}; }

  int32 width_;
  int32 height_;
  size_t bytes_;
  UniqueFd memory_;
  uint32* pixels_;
  WaylandObject<wl_buffer> buffer_;
  BufferBacklog backlog_;
  bool busy_ = false;
};

}  // namespace kestrin
