#include "platform/wayland/WaylandPointer.h"

#include <linux/input-event-codes.h>

#include <cmath>
#include <utility>

#include "platform/InterfaceDefs.h"
#include "platform/private/PulseSchedule.h"

namespace kestrin {

namespace {

// How long after the pointer's latest event the socket is still read as input comes, wherever
// the pointer is. The compositor writes every event as it happens and drops a client whose
// socket is full: a fast pointer that leaves the window and comes back within a pulse would
// otherwise find the window not reading (a few hundred unread moves are enough). A pointer that
// stopped or went elsewhere for a second rarely comes back at once, and the wake-ups for the
// compositor's answers stop a second after it went.
constexpr bigtime_t kQuietBeforeDeferral = 1000000;

// Pointer events one read takes at most; the kit reports motion once per run of it anyway.
constexpr size_t kMouseEventsPerCycle = 256;

uint32 ButtonOf(uint32_t code) {
  switch (code) {
    case BTN_LEFT: return B_PRIMARY_MOUSE_BUTTON;
    case BTN_RIGHT: return B_SECONDARY_MOUSE_BUTTON;
    case BTN_MIDDLE: return B_TERTIARY_MOUSE_BUTTON;
    default: return 0;
  }
}

}  // namespace

void WaylandPointer::SeatCapabilities(wl_seat* seat, uint32_t capabilities) {
  const bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (!hasPointer) {
    pointer_.reset();
    inside_ = false;
    onContent_ = false;
    return;
  }
  if (pointer_ != nullptr) return;
  static const wl_pointer_listener pointerListener = {
      &WaylandPointer::Entered,
      &WaylandPointer::Left,
      &WaylandPointer::Moved,
      &WaylandPointer::Button,
      [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},  // axis
      [](void*, wl_pointer*) {},                                  // frame
      [](void*, wl_pointer*, uint32_t) {},                        // axis source
      [](void*, wl_pointer*, uint32_t, uint32_t) {},              // axis stop
      [](void*, wl_pointer*, uint32_t, int32_t) {},               // axis discrete
      [](void*, wl_pointer*, uint32_t, int32_t) {},               // axis in 120ths
  };
  pointer_.reset(wl_seat_get_pointer(seat));
  wl_pointer_add_listener(pointer_.get(), &pointerListener, this);
}

void WaylandPointer::Fit(int32 width, int32 height, int32 surfaceWidth, int32 surfaceHeight) {
  width_ = width;
  height_ = height;
  surfaceWidth_ = surfaceWidth;
  surfaceHeight_ = surfaceHeight;
}

void WaylandPointer::Report(SurfaceEvents& events) {
  for (const MouseEvent& event : mouse_) events.Mouse(event);
  mouse_.clear();
}

bool WaylandPointer::SeenLately() const {
  return inside_ || (lastEvent_ != kNoEvent &&
                     MonotonicMicroseconds() - lastEvent_ < kQuietBeforeDeferral);
}

void WaylandPointer::Queue(MouseEvent::Kind kind, wl_fixed_t x, wl_fixed_t y) {
  x_ = int32(std::floor(wl_fixed_to_double(x) * width_ / surfaceWidth_));
  y_ = int32(std::floor(wl_fixed_to_double(y) * height_ / surfaceHeight_));
  const bool isMotion = kind == MouseEvent::Kind::Moved;
  // A run of motion is one report: where the pointer ended up.
  if (isMotion && !mouse_.empty() && mouse_.back().kind == MouseEvent::Kind::Moved) {
    mouse_.back() = {kind, x_, y_, buttons_};
    return;
  }
  if (mouse_.size() == kMouseEventsPerCycle) mouse_.erase(mouse_.begin());
  mouse_.push_back({kind, x_, y_, buttons_});
}

void WaylandPointer::NoteEvent() { lastEvent_ = MonotonicMicroseconds(); }

// The pointer may also enter the title bar libdecor drew (surfaces of ours too); only the
// content's own surface is the window's.
void WaylandPointer::Entered(void* data, wl_pointer*, uint32_t, wl_surface* surface,
                             wl_fixed_t x, wl_fixed_t y) {
  auto& self = *static_cast<WaylandPointer*>(data);
  self.NoteEvent();
  self.inside_ = true;
  self.onContent_ = surface == self.content_;
  if (self.onContent_) self.Queue(MouseEvent::Kind::Moved, x, y);
}

void WaylandPointer::Left(void* data, wl_pointer*, uint32_t, wl_surface*) {
  auto& self = *static_cast<WaylandPointer*>(data);
  self.NoteEvent();
  self.inside_ = false;
  if (!std::exchange(self.onContent_, false)) return;
  self.buttons_ = 0;
  self.mouse_.push_back({MouseEvent::Kind::Exited, self.x_, self.y_, 0});
}

void WaylandPointer::Moved(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  auto& self = *static_cast<WaylandPointer*>(data);
  self.NoteEvent();
  if (self.onContent_) self.Queue(MouseEvent::Kind::Moved, x, y);
}

void WaylandPointer::Button(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button,
                            uint32_t state) {
  auto& self = *static_cast<WaylandPointer*>(data);
  const uint32 bit = ButtonOf(button);
  if (bit == 0 || !self.onContent_) return;
  const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
  if (pressed) self.pressSerial_ = serial;
  self.buttons_ = pressed ? (self.buttons_ | bit) : (self.buttons_ & ~bit);
  self.mouse_.push_back({pressed ? MouseEvent::Kind::Down : MouseEvent::Kind::Up, self.x_,
                         self.y_, self.buttons_});
}

}  // namespace kestrin
