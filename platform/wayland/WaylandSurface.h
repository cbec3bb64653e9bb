#pragma once
// A window's surface on Wayland: a connection of its own (read only by the window's thread, so no
// event queue is shared), a toplevel while shown (WaylandToplevel, or libdecor's frame where it
// draws the title bar: WaylandDecoration), the backing store in plain memory and two
// shared-memory buffers it is copied into, taking turns.
//
// Only what changed is copied into a buffer and marked damaged. A commit asks for a frame
// callback, and the next one waits for it: a window at rest commits nothing and is never woken
// by the compositor's clock. The compositor answers every commit twice, at two moments (the
// previous buffer released, the frame shown); a pulsing window that has had no pointer over it
// for a second reads both at its next pulse instead of waking for each.

#include <wayland-client.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/private/DisplayBackend.h"
#include "platform/private/PendingActivation.h"
#include "platform/private/SurfaceSync.h"
#include "platform/wayland/ToplevelEvents.h"
#include "platform/wayland/WaylandActivation.h"
#include "platform/wayland/WaylandBuffer.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDecoration.h"
#include "platform/wayland/WaylandObject.h"
#include "platform/wayland/WaylandPointer.h"
#include "platform/wayland/WaylandToplevel.h"

namespace kestrin {

class WaylandSurface final : public DisplaySurface, public SurfaceSync, private ToplevelEvents {
 public:
  // `outputScale`: the buffer scale the outputs ask for, device pixels per logical pixel of the
  // compositor's; the size `spec` asks for is in device pixels, as the store's is.
  // `activation`: the display's token for the next window to come to the front.
  WaylandSurface(const SurfaceSpec& spec, int32 outputScale,
                 std::shared_ptr<PendingActivation> activation);

  int EventDescriptor() const override { return connection_.Descriptor(); }
  SurfaceWait BeforeSleep(bigtime_t pulseInterval) override;
  void ReadEvents(SurfaceEvents& events, bool readable) override;
  void Sync() override;  // SurfaceSync
  PixelStore Store() override;
  void Resize(int32 width, int32 height) override;
  void Present(const Damage& damage, const PixelStore& store) override;
  void Map() override;
  void Unmap() override;
  // Only with a token the launcher handed out, or one a click passed on: a client cannot raise
  // itself on Wayland.
  void Raise() override;
  // Asks the compositor for a token for the latest press and hands it to the display's slot.
  void PassActivationOn() override;
  void SetTitle(const std::string& title) override;
  void MoveTo(int32, int32) override {}  // clients cannot place their windows on Wayland

 private:
  // ToplevelEvents
  void Configured() override;
  bool Shown() const override { return configured_; }
  void CloseAsked() override { closeAsked_ = true; }
  LogicalSize ContentSize() const override { return {surfaceWidth_, surfaceHeight_}; }
  uint32 CornerColour() const override { return store_.front(); }
  void Flush() override;

  // Whether input waits off the socket already (libwayland's queue holds events).
  bool HasQueuedEvents();
  // Whether the compositor's answers can wait for the next pulse (see BeforeSleep).
  bool CanWaitForPulse() const;
  static void EnteredOutput(void* data, wl_surface* surface, wl_output* output);
  static void FrameDone(void* data, wl_callback* callback, uint32_t time);
  static void SeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
  static void SeatName(void*, wl_seat*, const char*) {}

  std::unique_ptr<WaylandBuffer> NewBuffer() const;
  void MakeBuffers();
  void FitSurfaceSize();
  void MarkOpaque();
  // The surface that has the toplevel's role: the one libdecor decorates, or the content itself.
  wl_surface* ToplevelSurface() const { return decoration_.ToplevelSurface(); }
  void Dispatch(bool readable);
  WaylandBuffer* FreeBuffer();
  bool CanCommit() const;
  void Commit(WaylandBuffer& buffer, const PixelStore& store);
  IntRect All() const { return {0, 0, width_, height_}; }

  WaylandConnection connection_;
  const int32 outputScale_;
  std::string title_;
  // The desktop entry's name, so that docks and task switchers find the window's icon.
  const std::string appId_;
  uint32 flags_;  // what the user may do with the window
  int32 width_;   // the store's, in device pixels
  int32 height_;
  // The surface's size in the compositor's logical pixels (see FitSurfaceSize).
  int32 surfaceWidth_ = 1;
  int32 surfaceHeight_ = 1;
  std::vector<uint32> store_;
  std::array<std::unique_ptr<WaylandBuffer>, 2> buffers_;
  WaylandBuffer* lastShown_ = nullptr;  // the buffer committed last, one of buffers_
  WaylandObject<wl_surface> surface_;
  // The surface shown at its size where no buffer scale gives it; after the surface, so that it
  // goes first.
  WaylandObject<wp_viewport> contentSize_;
  // The toplevel's two keepers, of which one holds it while the window is shown; after the
  // surfaces they decorate and give the role, so that they go first.
  WaylandDecoration decoration_;
  WaylandToplevel toplevel_;
  WaylandObject<wl_callback> frame_;
  WaylandPointer pointer_;
  WaylandActivation activation_;

  bool configured_ = false;  // shown: the compositor answered the toplevel's first commit
  bool newlyShown_ = false;  // ... since the last read, so all of it is presented
  bool closeAsked_ = false;
  bool unflushed_ = false;        // the socket took only part of our requests
  bool readAtNextCycle_ = false;  // the last sleep watched the socket for a hang-up alone
  PixelRegion owed_;              // changed in the buffers' sense but not committed yet
};

}  // namespace kestrin
