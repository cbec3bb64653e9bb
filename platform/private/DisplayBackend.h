#pragma once
// The narrow contract between the kit and a display. A window asks its display for one surface
// and from then on talks to it only from the window's thread: it reads input from it, draws
// into its pixel store (the backing store, 0x00RRGGBB words, the truth of what the window shows)
// and has it present the damage of each cycle of the loop. Every backend implements it the same
// way, none bending it for another: X11 (platform/x11), Wayland (platform/wayland) and the
// tests' headless display (platform/testing). A new backend is a folder of its own and a row of
// the backend choice's table (platform/private/DisplayChoice.h); what the kit does for every
// backend alike (KESTRIN_SCALE, the end of a program whose display is lost) it offers them in
// platform/private (ScaleChoice.h, LostDisplay.h).
//
// docs/ARCHITECTURE.md follows a sample through it on each backend.
//
// Everything a surface sees is in device pixels: its position, size, store, damage and input.
// The kit maps the program's logical pixels to Scale() x Scale() device pixels each.

#include <poll.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/SupportDefs.h"
#include "platform/private/LauncherToken.h"
#include "platform/private/PixelRegion.h"
#include "platform/private/PixelStore.h"

namespace kestrin {

struct MouseEvent {
  enum class Kind { Down, Moved, Up, Exited };
  Kind kind;
  int32 x;  // content coordinates, device pixels
  int32 y;
  uint32 buttons;  // held after the event: B_PRIMARY_MOUSE_BUTTON, ...
};

// What a surface reports while the window reads its input.
class SurfaceEvents {
 public:
  // The screen lost this part of the window (an exposure, or pixels a copy could not find); it
  // must be presented again from the store. The area as it stood before the copies not
  // presented yet: they carry the loss along.
  virtual void ScreenLost(const IntRect& area) = 0;
  // Nothing was lost, but this part must be presented again from the store, as a lost one is:
  // the window has just come on screen, or the surface was given it while it could not send it
  // (its display busy).
  virtual void PresentAgain(const IntRect& area) = 0;
  virtual void CloseRequested() = 0;
  virtual void Mouse(const MouseEvent& event) = 0;
  // The desktop moved the window, where it tells its clients; content's top left corner on
  // screen.
  virtual void MovedTo(int32 x, int32 y) = 0;
  // The screen the window is on is that large, its top left corner at (0, 0): told once the
  // surface knows it, and again when it changes. A display whose clients do not know where
  // their windows lie (Wayland) never tells it.
  virtual void ScreenSized(int32 width, int32 height) = 0;

 protected:
  ~SurfaceEvents() = default;
};

struct SurfaceSpec {
  int32 x = 0;  // content's top left corner on screen, where clients may place their windows
  int32 y = 0;
  int32 width = 1;
  int32 height = 1;
  std::string title;
  uint32 flags = 0;  // window flags: what the user may do
  // What the program calls itself to the desktop, made from its signature: the X11 class, and
  // the application id where a display has one (the name of the program's desktop entry).
  std::string wmClassName;   // e.g. "kestrin"
  std::string wmClassClass;  // e.g. "Kestrin"
  std::string appId;         // e.g. "vnd.quonfel.kestrin"
};

// What a surface asks of the window's sleep, just before it.
struct SurfaceWait {
  // What to wait for on EventDescriptor(): POLLIN; with POLLOUT while a present is held back
  // until the descriptor takes output again; 0 for an error or hang-up alone, when whatever the
  // descriptor brings can wait for the window's next cycle.
  short events = POLLIN;
  // Input already taken off the descriptor waits to be read, so polling it would not see it:
  // the window does not sleep at all.
  bool inputWaiting = false;
};

class DisplaySurface {
 public:
  virtual ~DisplaySurface() = default;

  // Polled by the window's thread beside its wake descriptor; -1 when there is none.
  virtual int EventDescriptor() const = 0;
  // Asked before each sleep of the window's thread. pulseInterval: how often the window pulses
  // (PulseSchedule::kNever when it does not), for a surface that may leave its display's
  // answers to the next pulse. A surface that asked for a hang-up alone reads its descriptor at
  // the next ReadEvents whatever the sleep saw, and must take a read that finds nothing.
  virtual SurfaceWait BeforeSleep(bigtime_t pulseInterval) = 0;
  // Reports what arrived, without blocking and a bounded amount at a time (BeforeSleep says
  // when more is left). `readable`: the descriptor was seen readable, so it may be read;
  // otherwise only input already taken off it is reported.
  virtual void ReadEvents(SurfaceEvents& events, bool readable) = 0;
  // Whether the surface is gone for good without the window asking (another client destroyed
  // it, or closed its connection): the window then ends as if it had quit.
  virtual bool IsGone() const { return false; }
  // Called before the window moves pixels within the store: returns once the screen no longer
  // reads from it (an upload still under way), so that the screen does not take pixels from
  // where they have just been moved. Drawing needs no wait: whatever it changes is sent again
  // by the next present, after the upload it might have spoilt.
  virtual void PrepareStore() {}

  // The backing store, width x height of the content, zero when new.
  virtual PixelStore Store() = 0;
  // A new, zeroed store of the new size; the screen shows it once presented.
  virtual void Resize(int32 width, int32 height) = 0;
  // Brings the screen up to date with the store: replays the copies, then sends the dirty
  // pixels. Called once per cycle with what changed in it, and with the store as the window
  // lays it out now (its ring). A surface that is not on screen at all sends nothing and has
  // the whole window presented again when it shows (PresentAgain).
  virtual void Present(const Damage& damage, const PixelStore& store) = 0;

  virtual void Map() = 0;
  virtual void Unmap() = 0;
  // Brings the window to the front where the display lets a client ask for it (on Wayland only
  // with a launcher's token, see OfferActivationToken, or one passed on by PassActivationOn).
  virtual void Raise() = 0;
  // The user's latest click in this window asks for another window of the program to come to
  // the front: where the display grants that only for an input event (Wayland), the right to it
  // goes to the next window shown or raised. Nothing where any window may be raised (X11).
  virtual void PassActivationOn() {}
  virtual void SetTitle(const std::string& title) = 0;
  // Nothing where clients cannot place their windows (Wayland).
  virtual void MoveTo(int32 x, int32 y) = 0;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual std::unique_ptr<DisplaySurface> CreateSurface(const SurfaceSpec& spec) = 0;
  // Which of the user's sessions this display is: one running instance per session, so that a
  // relaunch opens its windows where the user is. Empty where the display has no such name.
  virtual std::string SessionName() const { return {}; }
  // Device pixels per logical pixel, 1 to 4: one value for the display's whole life, so that
  // every window and every bitmap made for it agree.
  virtual int32 Scale() const = 0;
  // Which of the tokens a launcher gave this start is for this display (see
  // OfferActivationToken): Wayland's activation token, or where the launcher set only a startup
  // id, that id, which Wayland launchers of some desktops hand out in its place.
  // Such an id must then be an activation token too.
  virtual std::string LauncherTokenOf(LauncherTokens tokens) const {
    if (!tokens.activation.empty()) return std::move(tokens.activation);
    return IsActivationToken(tokens.startupId) ? std::move(tokens.startupId) : std::string();
  }
  // From any thread: the token a launcher handed out so that the window it started may come to
  // the front (as LauncherTokenOf chose it, this start's or a relaunch's). The next window to be
  // shown or raised uses it, once. A display whose windows come forward without one ignores it.
  virtual void OfferActivationToken(std::string) {}
  // The file descriptors CreateSurface() takes at its peak, checked free before each window is
  // made: where a library runs out half-way it prints lines of its own and leaves a connection
  // unusable, which would end a program whose graph is already running.
  virtual int DescriptorsPerWindow() const { return 0; }
};

}  // namespace kestrin
