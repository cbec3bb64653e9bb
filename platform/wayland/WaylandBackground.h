#pragma once
// Where the compositor makes a window larger than its own size (fullscreen, maximised): the
// colour of the content's top left corner below it, over the size proposed, in logical pixels,
// as a subsurface of the content. None at the window's own size.

#include <wayland-client.h>

#include <memory>

#include "platform/SupportDefs.h"
#include "platform/wayland/WaylandBuffer.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandObject.h"

namespace kestrin {

class WaylandBackground {
 public:
  // `content`: the surface it lies below.
  WaylandBackground(const WaylandConnection& connection, wl_surface* content)
      : connection_(connection), content_(content) {}

  // Made, refitted or removed for the size proposed, `own` being the content's size; true when
  // the content was committed for it and wants a flush.
  bool Fit(int32 width, int32 height, int32 ownWidth, int32 ownHeight, uint32 colour);
  // The content's corner changed colour: the background shows it with the content's next
  // commit.
  void Recolour(uint32 colour);
  // Gone with the toplevel, without a commit of its own.
  void Remove();

 private:
  void Fill(uint32 colour);

  const WaylandConnection& connection_;
  wl_surface* const content_;
  WaylandObject<wl_surface> surface_;
  WaylandObject<wl_subsurface> place_;
  std::unique_ptr<WaylandBuffer> buffer_;
  uint32 colour_ = 0;
};

}  // namespace kestrin
