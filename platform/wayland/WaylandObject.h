#pragma once
// Sole owner of one Wayland protocol object: its destructor request (or plain proxy destruction)
// is sent exactly once, when the owner goes.

#include <wayland-client.h>

#include <memory>

#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace kestrin {

// The generated destructors are static functions of each file that includes them, so they are
// called from here rather than named as template arguments.
inline void DestroyWaylandObject(wl_display* o) { wl_display_disconnect(o); }
inline void DestroyWaylandObject(wl_registry* o) { wl_registry_destroy(o); }
inline void DestroyWaylandObject(wl_compositor* o) { wl_compositor_destroy(o); }
inline void DestroyWaylandObject(wl_shm* o) { wl_shm_destroy(o); }
inline void DestroyWaylandObject(wl_seat* o) { wl_seat_destroy(o); }
inline void DestroyWaylandObject(wl_output* o) { wl_output_destroy(o); }
inline void DestroyWaylandObject(wl_pointer* o) { wl_pointer_destroy(o); }
inline void DestroyWaylandObject(wl_surface* o) { wl_surface_destroy(o); }
inline void DestroyWaylandObject(wl_buffer* o) { wl_buffer_destroy(o); }
inline void DestroyWaylandObject(wl_callback* o) { wl_callback_destroy(o); }
inline void DestroyWaylandObject(wl_subcompositor* o) { wl_subcompositor_destroy(o); }
inline void DestroyWaylandObject(wl_subsurface* o) { wl_subsurface_destroy(o); }
inline void DestroyWaylandObject(xdg_wm_base* o) { xdg_wm_base_destroy(o); }
inline void DestroyWaylandObject(xdg_surface* o) { xdg_surface_destroy(o); }
inline void DestroyWaylandObject(xdg_toplevel* o) { xdg_toplevel_destroy(o); }
inline void DestroyWaylandObject(zxdg_decoration_manager_v1* o) {
  zxdg_decoration_manager_v1_destroy(o);
}
inline void DestroyWaylandObject(zxdg_toplevel_decoration_v1* o) {
  zxdg_toplevel_decoration_v1_destroy(o);
}
inline void DestroyWaylandObject(xdg_activation_v1* o) { xdg_activation_v1_destroy(o); }
inline void DestroyWaylandObject(xdg_activation_token_v1* o) { xdg_activation_token_v1_destroy(o); }
inline void DestroyWaylandObject(wp_viewporter* o) { wp_viewporter_destroy(o); }
inline void DestroyWaylandObject(wp_viewport* o) { wp_viewport_destroy(o); }

struct WaylandDestroyer {
  template <typename Object>
  void operator()(Object* object) const {
    DestroyWaylandObject(object);
  }
};

template <typename Object>
using WaylandObject = std::unique_ptr<Object, WaylandDestroyer>;

}  // namespace kestrin
