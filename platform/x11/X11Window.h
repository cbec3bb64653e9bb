#pragma once
// One top-level window: its hints to the window manager (names, class, size, protocols,
// decorations, process), what it asks of the window manager (mapping, activation, moves), and
// what the server's events about it mean to the kit. Its raising and the launch it ends are
// X11Activation's; its pointer, frame and window-manager events X11EventTranslator's.

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <array>
#include <string>

#include "platform/private/DisplayBackend.h"
#include "platform/private/PixelRegion.h"
#include "platform/x11/X11Activation.h"
#include "platform/x11/X11Atoms.h"
#include "platform/x11/X11EventTranslator.h"
#include "platform/x11/X11Visual.h"

namespace kestrin {

class X11Window : private X11WindowPlace {
 public:
  // Created unmapped with all its hints, and a graphics context that reports the pixels a
  // copy could not find (until SetCopyExposures says otherwise); `display` outlives it.
  X11Window(Display* display, const X11Visual& visual, const SurfaceSpec& spec);
  ~X11Window();

  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  Window Id() const { return window_; }
  GC Gc() const { return gc_; }
  int32 Width() const { return width_; }
  int32 Height() const { return height_; }
  // Mapped, as far as the server has told us.
  bool IsMapped() const { return mapped_; }
  // Destroyed by another client; nothing more can be done with it.
  bool IsDestroyed() const { return destroyed_; }
  // Whether the event is the server's word that this window was destroyed.
  bool IsDestructionOf(const xcb_generic_event_t& event) const;

  // `startupId`: the launch this map ends, as the startup-notification protocol has it (empty
  // for none): the window carries it (_NET_STARTUP_ID) so that the window manager knows the
  // launch and its time, and the launcher is told the launch is done once the window is mapped.
  void Map(const std::string& startupId);
  void Unmap();
  // Asks the window manager to bring the window to the front and focus it, with the time of the
  // user's action that asked for it: the launch's (from `startupId`, whose launch is then done,
  // or, without one, from the map this raise completes, one the server has not reported done),
  // else the server's time now, which the server tells in answer to a property change. Window
  // managers that prevent focus stealing refuse a request without a time, and grant any with a
  // time later than the user's last action: so a fresh time for a launch would grant what the
  // launch's own time might not.
  void Raise(const std::string& startupId);
  void SetTitle(const std::string& title);
  void MoveTo(int32 x, int32 y);
  void Resize(int32 width, int32 height);
  // Replays a copy of the backing store on the window's own pixels; returns the request's
  // sequence number (its low 32 bits).
  uint32 Copy(const Damage::Copy& copy);
  // Whether copies report the pixels they could not find. Only a partly covered window needs
  // it: the server answers every copy that asks with an event, found pixels or not.
  void SetCopyExposures(bool wanted);

  // Structure, window manager and pointer events of this window become the kit's events;
  // others are left alone. Between BeginBatch() and EndBatch() a flood costs little: pings are
  // answered a few at a time, pointer motion is reported once for each run of it, and the
  // position the window manager gave is asked once. `mayWrite`: the server takes our requests
  // now, so answering cannot hold the thread up (else the pings go unanswered).
  void BeginBatch() { translator_.BeginBatch(); }
  void Handle(const xcb_generic_event_t& event, SurfaceEvents& events);
  void EndBatch(SurfaceEvents& events, bool mayWrite);

 private:
  Colormap ColormapFor(const X11Visual& visual);
  Window Create(const X11Visual& visual);
  void SetHints(const SurfaceSpec& spec);
  void SetClass(const SurfaceSpec& spec);
  void SetSizeHints();
  void SetWmHints();
  void SetProtocolsAndPid();
  void SetClientMachine();
  void SetMotifHints();
  void SetWindowType();

  void ComeBackWhereWithdrawn();
  bool Moved(int32 x, int32 y) override;

  Display* display_;
  xcb_connection_t* xcb_;
  X11Atoms atoms_;
  uint32 flags_;
  int32 x_;
  int32 y_;
  int32 width_;
  int32 height_;
  bool ownColormap_;
  Colormap colormap_;
  Window window_;
  X11Activation activation_;
  X11EventTranslator translator_;
  GC gc_ = nullptr;
  bool mapped_ = false;
  bool destroyed_ = false;
  bool withdrawn_ = false;  // unmapped by the program: x_, y_ keep where it was put away from
  bool copyExposures_ = true;
};

}  // namespace kestrin
