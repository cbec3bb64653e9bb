#pragma once
// One connection to the Wayland compositor of $WAYLAND_DISPLAY and the globals the kit uses on
// it. Each window has a connection of its own, read only by its thread, as on X11: no event
// queue is ever shared between threads.

#include <wayland-client.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"
#include "platform/wayland/WaylandObject.h"
#include "xdg-shell-client-protocol.h"

namespace kestrin {

class WaylandConnection {
 public:
  // Connects and learns the globals (two round trips). Throws std::runtime_error saying why when
  // there is no compositor, it lacks what a window needs, or (given `firstAnswerWithin`) it did
  // not answer the first round trip in that time: a socket that accepts and never answers would
  // otherwise hold the caller for ever.
  explicit WaylandConnection(
      std::optional<std::chrono::milliseconds> firstAnswerWithin = std::nullopt);

  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* Display() const { return display_.get(); }
  int Descriptor() const { return wl_display_get_fd(display_.get()); }
  wl_compositor* Compositor() const { return compositor_.get(); }
  wl_shm* Shm() const { return shm_.get(); }
  // nullptr where the compositor composes no surfaces of a window.
  wl_subcompositor* Subcompositor() const { return subcompositor_.get(); }
  xdg_wm_base* WmBase() const { return wmBase_.get(); }
  wl_seat* Seat() const { return seat_.get(); }
  // Binds the seat with its listener at once: the compositor tells the seat's capabilities
  // right after the bind, and an event that finds no listener is lost (the pointer the seat
  // has from the start would never be known). nullptr without a seat; once per connection.
  wl_seat* BindSeat(const wl_seat_listener* listener, void* data);
  // nullptr where the compositor draws no title bars for its clients.
  zxdg_decoration_manager_v1* DecorationManager() const { return decorations_.get(); }
  // nullptr where the compositor offers no way to bring a window to the front.
  xdg_activation_v1* Activation() const { return activation_.get(); }
  // nullptr where the compositor cannot show a buffer at another size than its own.
  wp_viewporter* Viewporter() const { return viewporter_.get(); }
  // The largest integer scale of the outputs, 1 without any.
  int32 LargestOutputScale() const;
  // The scale of one output this connection bound, 0 for another object.
  int32 ScaleOf(const wl_output* output) const;
  const std::string& Name() const { return name_; }

  // Whether the connection broke; then the program ends as for every lost display
  // (EndForLostDisplay): without the compositor it cannot show anything any more, and a protocol
  // error is a fault that leaves its objects unusable.
  void EndIfBroken() const;

 private:
  struct Output {
    WaylandObject<wl_output> output;
    uint32 name;
    int32 scale;
  };

  static void Global(void* data, wl_registry* registry, uint32 name, const char* interface,
                     uint32 version);
  static void GlobalRemoved(void* data, wl_registry* registry, uint32 name);
  static void OutputScale(void* data, wl_output* output, int32 factor);
  void Bind(wl_registry* registry, uint32 name, const std::string& interface, uint32 version);
  void RoundTrip();
  void RoundTripWithin(std::chrono::milliseconds limit);

  // Declared first so that it is disconnected last, after every object made on it.
  std::string name_;
  WaylandObject<wl_display> display_;
  WaylandObject<wl_registry> registry_;
  WaylandObject<wl_compositor> compositor_;
  WaylandObject<wl_shm> shm_;
  WaylandObject<wl_subcompositor> subcompositor_;
  WaylandObject<xdg_wm_base> wmBase_;
  uint32 seatName_ = 0;  // the seat's global, 0 without one
  uint32 seatVersion_ = 0;
  WaylandObject<wl_seat> seat_;
  WaylandObject<zxdg_decoration_manager_v1> decorations_;
  WaylandObject<xdg_activation_v1> activation_;
  WaylandObject<wp_viewporter> viewporter_;
  std::vector<Output> outputs_;
};

}  // namespace kestrin
