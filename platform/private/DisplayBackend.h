#pragma once
// The narrow contract between the kit and a display. A window asks its display for one surface
// on its own thread and from then on talks to it only from that thread: it reads input from it,
// draws into its pixel store (the backing store, 0x00RRGGBB words, the truth of what the window
// shows) and has it present the damage of each turn of the loop. Every backend implements it
// the same way, none bending it for another: X11 (platform/x11), Wayland (platform/wayland) and
// the tests' headless display (platform/testing). A new backend is a folder of its own and a row
// of the backend choice's table (platform/private/DisplayChoice.h); what the kit does for every
// backend alike (KESTRIN_SCALE, the end of a program whose display is lost) it offers them in
// platform/private (ScaleChoice.h, LostDisplay.h).
//
// Everything a surface sees is in device pixels: its position, size, store, damage and input.
// The kit maps the program's logical pixels to Scale() x Scale() device pixels each.

#include <algorithm>
#include <memory>
#include <string>

#include "platform/SupportDefs.h"
#include "platform/private/PixelRegion.h"

namespace kestrin {

// A window's pixels in memory. One part of them, the band of a view that scrolls sideways, may
// be kept as a ring of columns: scrolling it then moves a start column instead of every pixel.
// Content column x of `ring` lives in store column ring.left + (x - ring.left + ringShift) mod
// ring.Width(); every other pixel, and every row, is where the content has it.
struct PixelStore {
  uint32* pixels = nullptr;
  int32 width = 0;
  int32 height = 0;
  int32 stride = 0;  // words from one row to the next
  IntRect ring;
  int32 ringShift = 0;  // 0 <= ringShift < ring.Width(); 0: laid out as the content is

  // A row of memory, not of content: within the ring its columns are turned by ringShift.
  uint32* Row(int32 y) const { return pixels + static_cast<ptrdiff_t>(y) * stride; }
  IntRect Area() const { return {0, 0, width, height}; }
  bool IsTurned() const { return ringShift != 0; }

  int32 StoredColumn(int32 x, int32 y) const {
    if (ringShift == 0 || x < ring.left || x >= ring.right || y < ring.top || y >= ring.bottom) {
      return x;
    }
    const int32 column = x - ring.left + ringShift;
    return ring.left + (column < ring.Width() ? column : column - ring.Width());
  }
  // The word of content pixel (x, y).
  uint32* At(int32 x, int32 y) const { return Row(y) + StoredColumn(x, y); }

  // Calls piece(stored, contentLeft) for the parts of a content area as memory holds them:
  // `stored` is where a part lies in the store (same rows), contentLeft where its first column
  // is in the content. One call unless the area crosses the turned ring; then at most five.
  template <typename Piece>
  void ForEachPiece(const IntRect& area, Piece&& piece) const {
    if (area.IsEmpty()) return;
    if (ringShift == 0 || !area.Intersects(ring)) {
      piece(area, area.left);
      return;
    }
    const int32 top = std::max(area.top, ring.top);
    const int32 bottom = std::min(area.bottom, ring.bottom);
    if (area.top < top) piece(IntRect{area.left, area.top, area.right, top}, area.left);
    if (area.left < ring.left) piece(IntRect{area.left, top, ring.left, bottom}, area.left);
    const int32 left = std::max(area.left, ring.left);
    const int32 right = std::min(area.right, ring.right);
    const int32 start = StoredColumn(left, top);
    const int32 firstWidth = std::min(right - left, ring.right - start);
    piece(IntRect{start, top, start + firstWidth, bottom}, left);
    if (firstWidth < right - left) {
      piece(IntRect{ring.left, top, ring.left + (right - left - firstWidth), bottom},
            left + firstWidth);
    }
    if (ring.right < area.right) piece(IntRect{ring.right, top, area.right, bottom}, ring.right);
    if (bottom < area.bottom) piece(IntRect{area.left, bottom, area.right, area.bottom}, area.left);
  }
};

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

class DisplaySurface {
 public:
  virtual ~DisplaySurface() = default;

  // Polled by the window's thread beside its wake descriptor; -1 when there is none.
  virtual int EventDescriptor() const = 0;
  // Whether the wait should also end once the descriptor takes output again: a surface that
  // held a present back until then.
  virtual bool WaitsToWrite() const { return false; }
  // Reports what arrived, without blocking and a bounded amount at a time (HasQueuedEvents()
  // says when more is left). `readable`: the descriptor was seen readable, so it may be read;
  // otherwise only input already taken off it is reported.
  virtual void ReadEvents(SurfaceEvents& events, bool readable) = 0;
  // Whether input was already taken off the descriptor and waits to be read, so that polling
  // the descriptor would not see it.
  virtual bool HasQueuedEvents() { return false; }
  // Whether whatever the descriptor may bring now can wait for the window's next pulse: the
  // display's answers to what the window sent (a compositor's buffer releases and frame
  // callbacks) while no pointer is over it. A window that pulses soon then sleeps watching the
  // descriptor only for a hang-up and reads it at the pulse, so those answers cost no wake-up
  // of their own. The surface must then take a read that finds nothing.
  virtual bool CanWaitForPulse() const { return false; }
  // Whether the surface is gone for good without the window asking (another client destroyed
  // it, or closed its connection): the window then ends as if it had quit.
  virtual bool IsGone() const { return false; }
  // Called before the window moves pixels within the store: returns once the screen no longer
  // reads from it (a shared-memory upload still under way), so that the screen does not take
  // pixels from where they have just been moved. Drawing needs no wait: whatever it changes is
  // sent again by the next present, after the upload it might have spoilt.
  virtual void PrepareStore() {}
  // Waits until the display has carried out everything asked of it so far.
  virtual void Sync() {}

  // The backing store, width x height of the content, zero when new.
  virtual PixelStore Store() = 0;
  // A new, zeroed store of the new size; the screen shows it once presented.
  virtual void Resize(int32 width, int32 height) = 0;
  // Brings the screen up to date with the store: replays the copies, then sends the dirty
  // pixels. Called once per turn with what changed in it, and with the store as the window
  // lays it out now (its ring). A surface that is not on screen at all sends nothing and has
  // the whole window presented again when it shows (PresentAgain).
  virtual void Present(const Damage& damage, const PixelStore& store) = 0;

  virtual void Map() = 0;
  virtual void Unmap() = 0;
  // Brings the window to the front where the display lets a client ask for it (on Wayland only
  // with a launcher's token, see OfferActivationToken).
  virtual void Raise() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Nothing where clients cannot place their windows (Wayland).
  virtual void MoveTo(int32 x, int32 y) = 0;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual std::unique_ptr<DisplaySurface> CreateSurface(const SurfaceSpec& spec) = 0;
  // Whether Show() starts a thread per window (X11, threaded headless) or tests step them.
  virtual bool ThreadedWindows() const = 0;
  // Whether applications on this display take part in single-instance registration.
  virtual bool JoinsSingleInstance() const = 0;
  // Which of the user's sessions this display is: one running instance per session, so that a
  // relaunch opens its windows where the user is. Empty where the display has no such name.
  virtual std::string SessionName() const { return {}; }
  // Device pixels per logical pixel, 1 to 4: one value for the display's whole life, so that
  // every window and every bitmap made for it agree.
  virtual int32 Scale() const = 0;
  // From any thread: the token a launcher handed out so that the window it started may come to
  // the front ($XDG_ACTIVATION_TOKEN, this start's or a relaunch's). The next window to be shown
  // or raised uses it, once. A display whose windows come forward without one ignores it.
  virtual void OfferActivationToken(std::string) {}
};

}  // namespace kestrin
