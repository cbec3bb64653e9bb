#pragma once
// A window's xdg_toplevel while shown, where libdecor does not hold it (see WaylandDecoration):
// its configures, its fixed size, the title bar the compositor draws where it offers to, and
// the background it shows where it makes the window larger than its own size.

#include <wayland-client.h>

#include <string>

#include "platform/SupportDefs.h"
#include "platform/wayland/ToplevelEvents.h"
#include "platform/wayland/WaylandBackground.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandObject.h"
#include "xdg-shell-client-protocol.h"

namespace kestrin {

class WaylandToplevel {
 public:
  // `content`: the surface given the role.
  WaylandToplevel(const WaylandConnection& connection, wl_surface* content,
                  ToplevelEvents& events)
      : connection_(connection), content_(content), events_(events),
        background_(connection, content) {}

  bool IsMapped() const { return toplevel_ != nullptr; }
  // Commits the content, which the compositor answers with the first configure.
  void Map(const std::string& title, const std::string& appId);
  void Unmap();
  // The content has a new size.
  void Fit() { SetSizeLimits(); }
  // True where there is a toplevel to tell it.
  bool SetTitle(const std::string& title);
  // The content's corner is of this colour now (see WaylandBackground::Recolour).
  void Recolour(uint32 colour) { background_.Recolour(colour); }

 private:
  static void Configured(void* data, xdg_surface* surface, uint32_t serial);
  static void ToplevelConfigured(void* data, xdg_toplevel*, int32_t width, int32_t height,
                                 wl_array*);
  static void CloseAsked(void* data, xdg_toplevel* toplevel);
  void SetSizeLimits();
  void AskForTitleBar();

  const WaylandConnection& connection_;
  wl_surface* const content_;
  ToplevelEvents& events_;
  WaylandBackground background_;
  int32 proposedWidth_ = 0;  // the latest configure's size, 0 where the window may choose
  int32 proposedHeight_ = 0;
  WaylandObject<xdg_surface> xdgSurface_;
  WaylandObject<xdg_toplevel> toplevel_;
  // After the toplevel, so that it goes first: a decoration must not outlive its toplevel.
  WaylandObject<zxdg_toplevel_decoration_v1> decoration_;
};

}  // namespace kestrin
