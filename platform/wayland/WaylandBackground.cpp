#include "platform/wayland/WaylandBackground.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrin {

// The window keeps its own size whatever is proposed; what the compositor shows of a larger one
// beside it is the colour of the content's edge rather than its own black. The colour changes
// rarely, so one buffer of it is made once, and again only for a new size or colour.
bool WaylandBackground::Fit(int32 width, int32 height, int32 ownWidth, int32 ownHeight,
                            uint32 colour) {
  if ((width <= ownWidth && height <= ownHeight) || connection_.Subcompositor() == nullptr) {
    if (surface_ == nullptr) return false;
    Remove();
    wl_surface_commit(content_);
    return true;
  }
  if (surface_ == nullptr) {
    surface_.reset(wl_compositor_create_surface(connection_.Compositor()));
    place_.reset(
        wl_subcompositor_get_subsurface(connection_.Subcompositor(), surface_.get(), content_));
    wl_subsurface_place_below(place_.get(), content_);
  }
  const int32 wantedWidth = std::max(width, ownWidth);
  const int32 wantedHeight = std::max(height, ownHeight);
  // Compositors configure again for every change of focus or state, mostly at the same size.
  if (buffer_ != nullptr && buffer_->Width() == wantedWidth &&
      buffer_->Height() == wantedHeight && colour_ == colour) {
    return false;
  }
  // The buffer shown so far goes only once the new one is attached.
  auto fresh = std::make_unique<WaylandBuffer>(connection_.Shm(), wantedWidth, wantedHeight);
  const std::unique_ptr<WaylandBuffer> shown = std::exchange(buffer_, std::move(fresh));
  Fill(colour);
  // With the configure's answer: a subsurface's state and place take effect with its parent's
  // next commit.
  wl_surface_commit(content_);
  return true;
}

// A commit of its own now could come before the compositor showed the frame the content asked
// for.
void WaylandBackground::Recolour(uint32 colour) {
  if (surface_ != nullptr && colour != colour_) Fill(colour);
}

void WaylandBackground::Remove() {
  place_.reset();
  surface_.reset();
  buffer_.reset();
}

void WaylandBackground::Fill(uint32 colour) {
  colour_ = colour;
  const int32 width = buffer_->Width();
  const int32 height = buffer_->Height();
  std::vector<uint32> pixels(size_t(width) * size_t(height), colour);
  buffer_->LacksAll();
  buffer_->CatchUp({pixels.data(), width, height, width, {}, 0}, nullptr);
  wl_surface_attach(surface_.get(), buffer_->Get(), 0, 0);
  wl_surface_damage_buffer(surface_.get(), 0, 0, width, height);
  wl_surface_commit(surface_.get());
}

}  // namespace kestrin
