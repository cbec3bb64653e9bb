#pragma once
// A window's surface on Wayland: a connection of its own (read only by the window's thread, so no
// event queue is shared), an xdg_toplevel while shown, the backing store in plain memory and two
// shared-memory buffers it is copied into, taking turns.
//
// Only what changed is copied into a buffer and marked damaged. A commit asks for a frame
// callback, and the next one waits for it: a window at rest commits nothing and is never woken
// by the compositor's clock. The compositor answers every commit twice, at two moments (the
// previous buffer released, the frame shown); a pulsing window that has had no pointer over it
// for a second reads both at its next pulse instead of waking for each.
//
// Where libdecor draws the title bar, its plugin stacks its surfaces (the title bar, and a shadow
// around the whole window, transparent where it covers the content) above the surface it
// decorates. Decorating the content itself would have the compositor blend that shadow over
// every change of the graph; so libdecor decorates a surface of its own, one pixel shown at the
// content's size (so the compositor places the window as before), and the content lies above
// all of it as a subsurface, hiding that surface and the shadow's middle. Some compositors (weston
// among them) filter every subsurface as if it were scaled, which costs them less than the blend
// did, but costs them too where no plugin draws a title bar.

#include <libdecor.h>
#include <wayland-client.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/private/DisplayBackend.h"
#include "platform/private/PendingActivation.h"
#include "platform/private/SurfaceSync.h"
#include "platform/wayland/WaylandBuffer.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandObject.h"
#include "xdg-shell-client-protocol.h"

namespace kestrin {

struct LibdecorUnref {
  void operator()(libdecor* context) const { libdecor_unref(context); }
};
struct LibdecorFrameUnref {
  void operator()(libdecor_frame* frame) const { libdecor_frame_unref(frame); }
};

class WaylandSurface final : public DisplaySurface, public SurfaceSync {
 public:
  // `outputScale`: the buffer scale the outputs ask for, device pixels per logical pixel of the
  // compositor's; the spec's size is in device pixels, the store's. `activation`: the display's
  // token for the next window to come to the front.
  WaylandSurface(const SurfaceSpec& spec, int32 outputScale,
                 std::shared_ptr<PendingActivation> activation);
  ~WaylandSurface() override;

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
  // Whether input waits off the socket already (libwayland's queue holds events).
  bool HasQueuedEvents();
  // Whether the compositor's answers can wait for the next pulse (see BeforeSleep).
  bool CanWaitForPulse() const;
  // Whether the pointer sent anything within the last second, wherever it is now.
  bool PointerSeenLately() const;
  void NotePointerEvent();
  static void Configured(void* data, xdg_surface* surface, uint32_t serial);
  static void ToplevelConfigured(void* data, xdg_toplevel*, int32_t width, int32_t height,
                                 wl_array*);
  static void CloseAsked(void* data, xdg_toplevel* toplevel);
  static void EnteredOutput(void* data, wl_surface* surface, wl_output* output);
  static void FrameDone(void* data, wl_callback* callback, uint32_t time);
  static void SeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
  static void SeatName(void*, wl_seat*, const char*) {}
  static void PointerEntered(void* data, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x,
                             wl_fixed_t y);
  static void PointerLeft(void* data, wl_pointer*, uint32_t, wl_surface*);
  static void PointerMoved(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y);
  static void PointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button,
                            uint32_t state);
  static void TokenDone(void* data, xdg_activation_token_v1* request, const char* token);

  void MakeBuffers();
  void FitSurfaceSize();
  void MarkOpaque();
  // The surface that has the toplevel's role: the one libdecor decorates, or the content itself.
  wl_surface* ToplevelSurface() const;
  wl_surface* SurfaceToDecorate();
  void FitDecoratedSurface();
  void PlaceContentOverDecorations();
  void ShowDecoratedSurface();
  void KeepTokenForFirstFrame(std::string token);
  void Activate(const std::string& token);
  void SetSizeLimits();
  void AskForTitleBar();
  void MapDecorated();
  static std::string DecorationShortage();
  static void DecorError(libdecor* context, libdecor_error error, const char* message);
  static void DecorConfigured(libdecor_frame* frame, libdecor_configuration* configuration,
                              void* data);
  static void DecorClosed(libdecor_frame* frame, void* data);
  static void DecorCommit(libdecor_frame* frame, void* data);
  static void DecorDismissPopup(libdecor_frame*, const char*, void*) {}
  void FitBackground(int32 width, int32 height);
  void FillBackground(uint32 colour);
  void Flush();
  void Dispatch(bool readable);
  void QueueMouse(MouseEvent::Kind kind, wl_fixed_t x, wl_fixed_t y);
  WaylandBuffer* FreeBuffer();
  bool CanCommit() const;
  void Commit(WaylandBuffer& buffer, const PixelStore& store);
  IntRect All() const { return {0, 0, width_, height_}; }

  WaylandConnection connection_;
  const int32 outputScale_;
  std::shared_ptr<PendingActivation> activation_;
  // Whether a buffer was committed since the window was last shown; an activation token kept
  // until then.
  bool frameShown_ = false;
  std::string tokenForFirstFrame_;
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
  // Where libdecor decorates a surface of its own below the content (see above): that surface,
  // its one pixel and the size it is shown at, and the content's place over it. The content is
  // synchronised with it until its first frame, so that the window appears whole, and on its own
  // from then on.
  WaylandObject<wl_surface> decorated_;
  std::unique_ptr<WaylandBuffer> decoratedPixel_;
  WaylandObject<wp_viewport> decoratedSize_;
  WaylandObject<wl_subsurface> contentPlace_;
  bool contentOnItsOwn_ = false;
  // Where the compositor makes the window larger than its own size (fullscreen, maximised): the
  // colour of the content's top left corner below it, over the size proposed, in logical pixels.
  // None at the window's own size.
  WaylandObject<wl_surface> background_;
  WaylandObject<wl_subsurface> backgroundPlace_;
  std::unique_ptr<WaylandBuffer> backgroundBuffer_;
  uint32 backgroundColour_ = 0;
  int32 proposedWidth_ = 0;  // the latest configure's size, 0 where the window may choose
  int32 proposedHeight_ = 0;
  WaylandObject<xdg_surface> xdgSurface_;
  WaylandObject<xdg_toplevel> toplevel_;
  // After the toplevel, so that it goes first: a decoration must not outlive its toplevel.
  WaylandObject<zxdg_toplevel_decoration_v1> decoration_;
  // Where the compositor draws no title bar: libdecor's frame around the surface, which then
  // owns the toplevel. The frame goes before its context.
  std::unique_ptr<libdecor, LibdecorUnref> decor_;
  std::unique_ptr<libdecor_frame, LibdecorFrameUnref> decorFrame_;
  WaylandObject<wl_callback> frame_;
  WaylandObject<wl_pointer> pointer_;
  // The token asked for the latest press, until the compositor hands it out.
  WaylandObject<xdg_activation_token_v1> tokenRequest_;
  uint32 pressSerial_ = 0;  // the latest press on the content, 0 before any

  bool configured_ = false;  // shown: the compositor answered the toplevel's first commit
  bool newlyShown_ = false;  // ... since the last read, so all of it is presented
  bool closeAsked_ = false;
  bool unflushed_ = false;        // the socket took only part of our requests
  bool readAtNextCycle_ = false;  // the last sleep watched the socket for a hang-up alone
  PixelRegion owed_;              // changed in the buffers' sense but not committed yet
  std::vector<MouseEvent> mouse_;
  uint32 buttons_ = 0;
  int32 pointerX_ = 0;  // device pixels
  int32 pointerY_ = 0;
  bool pointerOnContent_ = false;  // not on a title bar libdecor drew
  bool pointerInside_ = false;     // on any surface of the window, title bar included
  static constexpr bigtime_t kNoPointerEvent = -1;
  bigtime_t lastPointerEvent_ = kNoPointerEvent;  // MonotonicMicroseconds of the latest
};

}  // namespace kestrin
