#include "platform/wayland/WaylandDecoration.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/InterfaceDefs.h"
#include "platform/private/StartBudget.h"
#include "platform/private/ThreadWithRoom.h"

namespace kestrin {

// libdecor's plugin draws with a toolkit that makes threads through GLib and maps a good deal the
// first time, and GLib aborts the whole process where either fails: a graph already running
// would end for a settings window. Both are tried first; short of either the window goes without
// a title bar.
std::string WaylandDecoration::Shortage() {
  // Measured on weston with one heap: the plugin's first frame maps 36 to 44 MB (its libraries,
  // its threads' stacks), later ones a little more. A limit set after the start gets one heap
  // from here on too.
  constexpr size_t kMegabyte = size_t(1) << 20;
  static std::atomic<bool> pluginMapped{false};
  ShareOneHeapUnderAddressSpaceLimit();
  try {
    CheckAddressSpaceLeft((pluginMapped.load() ? 32 : 64) * kMegabyte, "draw the title bar");
  } catch (const std::system_error& failure) {
    return failure.what();
  }
  try {
    StartThreadWithRoom([] {}).join();
  } catch (const std::system_error& failure) {
    return std::string("cannot start a thread to draw the title bar (") + failure.what() + ")";
  }
  pluginMapped.store(true);
  return {};
}

// libdecor draws the title bar with a plugin of its own; without one it says so in a line on
// stderr and the window shows undecorated.
void WaylandDecoration::Map(const std::string& title, const std::string& appId, uint32 flags) {
  static libdecor_interface decorInterface = [] {
    libdecor_interface callbacks{};
    callbacks.error = &WaylandDecoration::Error;
    return callbacks;
  }();
  static libdecor_frame_interface frameInterface = [] {
    libdecor_frame_interface callbacks{};
    callbacks.configure = &WaylandDecoration::Configured;
    callbacks.close = &WaylandDecoration::Closed;
    callbacks.commit = &WaylandDecoration::Commit;
    callbacks.dismiss_popup = &WaylandDecoration::DismissPopup;
    return callbacks;
  }();
  if (context_ == nullptr) context_.reset(libdecor_new(connection_.Display(), &decorInterface));
  frame_.reset(libdecor_decorate(context_.get(), SurfaceToDecorate(), &frameInterface, this));
  libdecor_frame* frame = frame_.get();
  libdecor_frame_set_title(frame, title.c_str());
  libdecor_frame_set_app_id(frame, appId.c_str());
  // Fixed in size, and without a close button where the window cannot be closed, as on X11.
  int unwanted = LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN;
  if ((flags & B_NOT_CLOSABLE) != 0) unwanted |= LIBDECOR_ACTION_CLOSE;
  libdecor_frame_unset_capabilities(frame, static_cast<libdecor_capabilities>(unwanted));
  SetSizeLimits();
  libdecor_frame_map(frame);
}

void WaylandDecoration::Unmap() {
  frame_.reset();
  // Destroying the content's place unmaps the content at once; the pixel goes too, since a
  // surface shown again must have no buffer until its first configure.
  contentPlace_.reset();
  contentOnItsOwn_ = false;
  if (decorated_ != nullptr) {
    wl_surface_attach(decorated_.get(), nullptr, 0, 0);
    wl_surface_commit(decorated_.get());
  }
}

void WaylandDecoration::Fit() {
  FitDecoratedSurface();
  if (contentOnItsOwn_) wl_surface_commit(decorated_.get());
  SetSizeLimits();
}

void WaylandDecoration::SetTitle(const std::string& title) {
  if (frame_ != nullptr) libdecor_frame_set_title(frame_.get(), title.c_str());
}

void WaylandDecoration::Error(libdecor*, libdecor_error, const char* message) {
  std::fprintf(stderr, "%s: window decorations: %s\n", program_invocation_short_name, message);
}

void WaylandDecoration::Configured(libdecor_frame* frame, libdecor_configuration* configuration,
                                   void* data) {
  auto& self = *static_cast<WaylandDecoration*>(data);
  // The size proposed is never taken: the window keeps its own.
  const LogicalSize size = self.events_.ContentSize();
  libdecor_state* state = libdecor_state_new(size.width, size.height);
  libdecor_frame_commit(frame, state, configuration);
  libdecor_state_free(state);
  if (self.events_.Shown()) {
    // The plugin has drawn its surfaces again (another state: activated, say); they show with
    // the next commit of the surface they hang from. Where that is the content, the next pulse
    // commits it; the surface of our own below the content is committed by nothing else.
    if (self.ToplevelSurface() != self.content_) {
      wl_surface_commit(self.ToplevelSurface());
      self.events_.Flush();
    }
    return;
  }
  // The plugin has made its surfaces by now: the content goes above them.
  self.PlaceContentOverDecorations();
  self.events_.Configured();
}

void WaylandDecoration::Closed(libdecor_frame*, void* data) {
  static_cast<WaylandDecoration*>(data)->events_.CloseAsked();
}

void WaylandDecoration::Commit(libdecor_frame*, void* data) {
  wl_surface_commit(static_cast<WaylandDecoration*>(data)->ToplevelSurface());
}

wl_surface* WaylandDecoration::ToplevelSurface() const {
  return frame_ != nullptr && decorated_ != nullptr ? decorated_.get() : content_;
}

// One pixel, never drawn, shown at the content's size below it (see the header); its scale stays
// 1, since a buffer must be a whole number of times its scale. Where the compositor cannot show
// it at that size, libdecor decorates the content itself.
wl_surface* WaylandDecoration::SurfaceToDecorate() {
  if (connection_.Subcompositor() == nullptr || connection_.Viewporter() == nullptr) {
    return content_;
  }
  if (decorated_ == nullptr) {
    decoratedPixel_ = std::make_unique<WaylandBuffer>(connection_.Shm(), 1, 1);
    decorated_.reset(wl_compositor_create_surface(connection_.Compositor()));
    decoratedSize_.reset(wp_viewporter_get_viewport(connection_.Viewporter(), decorated_.get()));
    FitDecoratedSurface();
  }
  return decorated_.get();
}

// In the compositor's units, as the content's; it takes effect with the surface's next commit.
void WaylandDecoration::FitDecoratedSurface() {
  if (decoratedSize_ == nullptr) return;
  const LogicalSize size = events_.ContentSize();
  wp_viewport_set_destination(decoratedSize_.get(), size.width, size.height);
}

// A subsurface made last lies above its parent and all its siblings made before it.
void WaylandDecoration::PlaceContentOverDecorations() {
  if (decorated_ == nullptr || contentPlace_ != nullptr) return;
  contentPlace_.reset(
      wl_subcompositor_get_subsurface(connection_.Subcompositor(), content_, decorated_.get()));
}

// From then on each commit of the content shows without one of the surface below.
void WaylandDecoration::ShowWithFirstFrame() {
  if (contentPlace_ == nullptr || contentOnItsOwn_) return;
  wl_surface_attach(decorated_.get(), decoratedPixel_->Get(), 0, 0);
  wl_surface_damage_buffer(decorated_.get(), 0, 0, 1, 1);
  wl_surface_commit(decorated_.get());
  wl_subsurface_set_desync(contentPlace_.get());
  contentOnItsOwn_ = true;
}

// The windows have a fixed size: the same least and most size, in the compositor's units.
void WaylandDecoration::SetSizeLimits() {
  if (frame_ == nullptr) return;
  const LogicalSize size = events_.ContentSize();
  libdecor_frame_set_min_content_size(frame_.get(), size.width, size.height);
  libdecor_frame_set_max_content_size(frame_.get(), size.width, size.height);
}

}  // namespace kestrin
