#include "platform/wayland/WaylandToplevel.h"

namespace kestrin {

void WaylandToplevel::Map(const std::string& title, const std::string& appId) {
  static const xdg_surface_listener surfaceListener = {&WaylandToplevel::Configured};
  static const xdg_toplevel_listener toplevelListener = {
      &WaylandToplevel::ToplevelConfigured, &WaylandToplevel::CloseAsked,
      [](void*, xdg_toplevel*, int32_t, int32_t) {},  // bounds: the size is the window's own
      [](void*, xdg_toplevel*, wl_array*) {}};        // capabilities
  xdgSurface_.reset(xdg_wm_base_get_xdg_surface(connection_.WmBase(), content_));
  xdg_surface_add_listener(xdgSurface_.get(), &surfaceListener, this);
  toplevel_.reset(xdg_surface_get_toplevel(xdgSurface_.get()));
  xdg_toplevel_add_listener(toplevel_.get(), &toplevelListener, this);
  xdg_toplevel_set_title(toplevel_.get(), title.c_str());
  xdg_toplevel_set_app_id(toplevel_.get(), appId.c_str());
  SetSizeLimits();
  AskForTitleBar();
  // The first commit carries no buffer: the compositor answers it with the first configure.
  wl_surface_commit(content_);
}

void WaylandToplevel::Unmap() {
  decoration_.reset();
  background_.Remove();
  proposedWidth_ = 0;
  proposedHeight_ = 0;
  toplevel_.reset();
  xdgSurface_.reset();
}

bool WaylandToplevel::SetTitle(const std::string& title) {
  if (toplevel_ == nullptr) return false;
  xdg_toplevel_set_title(toplevel_.get(), title.c_str());
  return true;
}

void WaylandToplevel::Configured(void* data, xdg_surface* surface, uint32_t serial) {
  auto& self = *static_cast<WaylandToplevel*>(data);
  xdg_surface_ack_configure(surface, serial);
  const LogicalSize own = self.events_.ContentSize();
  if (self.background_.Fit(self.proposedWidth_, self.proposedHeight_, own.width, own.height,
                           self.events_.CornerColour())) {
    self.events_.Flush();
  }
  self.events_.Configured();
}

void WaylandToplevel::ToplevelConfigured(void* data, xdg_toplevel*, int32_t width,
                                         int32_t height, wl_array*) {
  auto& self = *static_cast<WaylandToplevel*>(data);
  self.proposedWidth_ = width;
  self.proposedHeight_ = height;
}

void WaylandToplevel::CloseAsked(void* data, xdg_toplevel*) {
  static_cast<WaylandToplevel*>(data)->events_.CloseAsked();
}

// The windows have a fixed size: the same least and most size, in the compositor's units.
void WaylandToplevel::SetSizeLimits() {
  if (toplevel_ == nullptr) return;
  const LogicalSize size = events_.ContentSize();
  xdg_toplevel_set_min_size(toplevel_.get(), size.width, size.height);
  xdg_toplevel_set_max_size(toplevel_.get(), size.width, size.height);
}

// A title bar that moves and closes the window, drawn by the compositor where it offers to.
void WaylandToplevel::AskForTitleBar() {
  zxdg_decoration_manager_v1* manager = connection_.DecorationManager();
  if (manager == nullptr) return;
  decoration_.reset(zxdg_decoration_manager_v1_get_toplevel_decoration(manager, toplevel_.get()));
  zxdg_toplevel_decoration_v1_set_mode(decoration_.get(),
                                       ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
}

}  // namespace kestrin
