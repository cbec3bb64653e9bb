#pragma once
// The title bar libdecor draws where the compositor draws none, and the surface it decorates.
//
// libdecor's plugin stacks its surfaces (the title bar, and a shadow around the whole window,
// transparent where it covers the content) above the surface it decorates. Decorating the
// content itself would have the compositor blend that shadow over every change of the graph; so
// libdecor decorates a surface of its own, one pixel shown at the content's size (so the
// compositor places the window as before), and the content lies above all of it as a
// subsurface, hiding that surface and the shadow's middle. Some compositors (weston among them)
// filter every subsurface as if it were scaled, which costs them less than the blend did, but
// costs them too where no plugin draws a title bar.

#include <libdecor.h>
#include <wayland-client.h>

#include <memory>
#include <string>

#include "platform/SupportDefs.h"
#include "platform/wayland/ToplevelEvents.h"
#include "platform/wayland/WaylandBuffer.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandObject.h"

namespace kestrin {

struct LibdecorUnref {
  void operator()(libdecor* context) const { libdecor_unref(context); }
};
struct LibdecorFrameUnref {
  void operator()(libdecor_frame* frame) const { libdecor_frame_unref(frame); }
};

class WaylandDecoration {
 public:
  // `content`: the window's own surface.
  WaylandDecoration(const WaylandConnection& connection, wl_surface* content,
                    ToplevelEvents& events)
      : connection_(connection), content_(content), events_(events) {}

  // Why libdecor may not run now, empty when it may.
  static std::string Shortage();

  // Whether libdecor's frame holds the toplevel now.
  bool IsMapped() const { return frame_ != nullptr; }
  void Map(const std::string& title, const std::string& appId, uint32 flags);
  void Unmap();
  // The content has a new size.
  void Fit();
  void SetTitle(const std::string& title);
  // With the content's first frame, cached until now: both appear at once.
  void ShowWithFirstFrame();
  // The surface that has the toplevel's role: the one libdecor decorates, or the content itself.
  wl_surface* ToplevelSurface() const;

 private:
  static void Error(libdecor* context, libdecor_error error, const char* message);
  static void Configured(libdecor_frame* frame, libdecor_configuration* configuration,
                         void* data);
  static void Closed(libdecor_frame* frame, void* data);
  static void Commit(libdecor_frame* frame, void* data);
  static void DismissPopup(libdecor_frame*, const char*, void*) {}
  wl_surface* SurfaceToDecorate();
  void FitDecoratedSurface();
  void PlaceContentOverDecorations();
  void SetSizeLimits();

  const WaylandConnection& connection_;
  wl_surface* const content_;
  ToplevelEvents& events_;
  // The surface libdecor decorates below the content (see above), its one pixel and the size it
  // is shown at, and the content's place over it. The content is synchronised with it until its
  // first frame, so that the window appears whole, and on its own from then on.
  WaylandObject<wl_surface> decorated_;
  std::unique_ptr<WaylandBuffer> decoratedPixel_;
  WaylandObject<wp_viewport> decoratedSize_;
  WaylandObject<wl_subsurface> contentPlace_;
  bool contentOnItsOwn_ = false;
  // libdecor's frame around the surface, which then owns the toplevel. The frame goes before its
  // context.
  std::unique_ptr<libdecor, LibdecorUnref> context_;
  std::unique_ptr<libdecor_frame, LibdecorFrameUnref> frame_;
};

}  // namespace kestrin
