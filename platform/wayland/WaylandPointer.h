#pragma once
// The pointer of a window's seat, as the window takes it: motion, buttons and leaving, on the
// content's own surface only (not on a title bar libdecor drew), in the store's device pixels.
// The seat's other devices get classes of their own beside it.

#include <wayland-client.h>

#include <vector>

#include "platform/SupportDefs.h"
#include "platform/private/DisplayBackend.h"
#include "platform/wayland/WaylandObject.h"

namespace kestrin {

class WaylandPointer {
 public:
  // `content`: the window's own surface, whose events are the window's.
  explicit WaylandPointer(wl_surface* content) : content_(content) {}

  // The seat's capabilities told: the pointer taken or let go.
  void SeatCapabilities(wl_seat* seat, uint32_t capabilities);
  // The content's size in device pixels and in the compositor's logical ones.
  void Fit(int32 width, int32 height, int32 surfaceWidth, int32 surfaceHeight);
  // Hands what came since the last read on.
  void Report(SurfaceEvents& events);
  // Whether the pointer is over the window or sent anything within the last second, wherever
  // it is now.
  bool SeenLately() const;
  uint32 PressSerial() const { return pressSerial_; }

 private:
  static void Entered(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x,
                      wl_fixed_t y);
  static void Left(void* data, wl_pointer*, uint32_t, wl_surface*);
  static void Moved(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y);
  static void Button(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button,
                     uint32_t state);
  void NoteEvent();
  void Queue(MouseEvent::Kind kind, wl_fixed_t x, wl_fixed_t y);

  wl_surface* const content_;
  int32 width_ = 1;  // the content's, in device pixels
  int32 height_ = 1;
  int32 surfaceWidth_ = 1;  // ... and in the compositor's logical ones
  int32 surfaceHeight_ = 1;
  WaylandObject<wl_pointer> pointer_;
  uint32 pressSerial_ = 0;  // the latest press on the content, 0 before any
  std::vector<MouseEvent> mouse_;
  uint32 buttons_ = 0;
  int32 x_ = 0;  // device pixels
  int32 y_ = 0;
  bool onContent_ = false;  // not on a title bar libdecor drew
  bool inside_ = false;     // on any surface of the window, title bar included
  static constexpr bigtime_t kNoEvent = -1;
  bigtime_t lastEvent_ = kNoEvent;  // MonotonicMicroseconds of the latest
};

}  // namespace kestrin
