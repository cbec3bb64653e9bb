#pragma once
// One top-level window: its hints to the window manager (names, class, size, protocols,
// decorations, process), what it asks of the window manager (mapping, activation, moves), and
// what the server's events about it mean to the kit.

#include <X11/Xlib.h>

#include <string>

#include "platform/private/DisplayBackend.h"
#include "platform/private/PixelRegion.h"
#include "platform/x11/X11Atoms.h"
#include "platform/x11/X11Visual.h"

namespace kestrin {

class X11Window {
 public:
  // Created unmapped with all its hints, and a graphics context that reports the pixels a
  // copy could not find; `display` outlives it.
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

  void Map();
  void Unmap();
  void Raise();
  void SetTitle(const std::string& title);
  void MoveTo(int32 x, int32 y);
  void Resize(int32 width, int32 height);
  // Replays a copy of the backing store on the window's own pixels.
  void Copy(const Damage::Copy& copy);

  // Structure, window manager and pointer events of this window become the kit's events;
  // others are left alone.
  void Handle(XEvent& event, SurfaceEvents& events);

 private:
  Colormap ColormapFor(const X11Visual& visual);
  void Create(const X11Visual& visual);
  void SetHints(const SurfaceSpec& spec);
  void SetClass(const SurfaceSpec& spec);
  void SetSizeHints();
  void SetWmHints();
  void SetProtocolsAndPid();
  void SetClientMachine();
  void SetMotifHints();
  void SetWindowType();

  void Configured(const XConfigureEvent& event, SurfaceEvents& events);
  void ClientMessageArrived(XClientMessageEvent& event, SurfaceEvents& events);

  Display* display_;
  X11Atoms atoms_;
  uint32 flags_;
  int32 x_;
  int32 y_;
  int32 width_;
  int32 height_;
  Colormap colormap_ = 0;
  bool ownColormap_ = false;
  Window window_ = 0;
  GC gc_ = nullptr;
  bool mapped_ = false;
};

}  // namespace kestrin
