#pragma once
// A window's surface on X11: a connection of its own (used only by the window's thread, and by
// the thread that builds the window before it is shown, so no two threads share Xlib state), the
// window, and the upload of its backing store.
//
// Events are read through XCB, which owns the connection's event queue: each read takes at most
// what one read of the socket brings, and only when the socket was seen readable, so a turn of
// the window's loop reads a bounded amount whatever another client sends, and a timed wake-up
// reads nothing. The requests of every pulse go through XCB too; Xlib does the rest.
//
// XCB also reads whenever it has to wait before a write (it writes only to a socket that polls
// writable), into a queue it never bounds: so a turn that found input writes no more than the
// socket takes while it still polls writable, and presents the rest in the turns after.

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/private/DisplayBackend.h"
#include "platform/private/PendingActivation.h"
#include "platform/private/SurfaceSync.h"
#include "platform/x11/CopyHistory.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11PixelFormat.h"
#include "platform/x11/X11Upload.h"
#include "platform/x11/X11Visual.h"
#include "platform/x11/X11Window.h"

namespace kestrin {

class X11Surface final : public DisplaySurface, public SurfaceSync {
 public:
  // Whether the last surface created presents through shared memory.
  static bool LastCreatedUsesSharedMemory();

  // Events one cycle reads at most: more than one read of the socket brings.
  static constexpr int kEventsPerTurn = 1024;
  // Linux's default for a Unix socket, where the socket does not say.
  static constexpr int kAssumedSocketBuffer = 212992;
  // What the few writes of one present cost the socket beyond their bytes, at most.
  static constexpr size_t kWriteMargin = 8 * 1024;
  // Pixels a present that may write sends at least: well within XCB's output buffer (16 KiB).
  static constexpr size_t kLeastRoom = 8 * 1024;

  // Call with an X11ExtensionGuard held. `launch`: the display's slot for the launcher's
  // startup id, which the next map or raise of any window spends.
  X11Surface(const SurfaceSpec& spec, std::shared_ptr<PendingActivation> launch);

  int EventDescriptor() const override;
  SurfaceWait BeforeSleep(bigtime_t pulseInterval) override;
  // Whether XCB holds input already taken off the socket.
  bool HasQueuedEvents();
  bool IsGone() const override;
  void ReadEvents(SurfaceEvents& events, bool readable) override;
  void PrepareStore() override;
  PixelStore Store() override { return upload_->Store(); }
  void Sync() override;  // SurfaceSync
  void Resize(int32 width, int32 height) override;
  void Present(const Damage& damage, const PixelStore& store) override;
  void Map() override;
  void Unmap() override;
  void Raise() override;
  void SetTitle(const std::string& title) override;
  void MoveTo(int32 x, int32 y) override;

 private:
  struct FreeEvent {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
  };
  using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

  // What the server last said about how much of the window can be seen.
  enum class Visibility { Unknown, Unobscured, PartlyObscured, FullyObscured };

  static int CompletionEventOf(Display* display);
  static xcb_connection_t* TakeEventQueue(Display* display);
  static size_t SocketBufferOf(Display* display);

  Display* XDisplay() const { return connection_.Get(); }
  std::unique_ptr<X11Upload> MakeUpload(int32 width, int32 height) const;
  Event NextEvent(bool& mayRead);
  void Handle(const xcb_generic_event_t& event, SurfaceEvents& events);
  void EndBatch(SurfaceEvents& events);
  void VisibilityChanged(uint8 state, SurfaceEvents& events);
  bool OnScreen() const;
  bool MayWrite() const;
  bool IsQuiet() const;
  size_t Unread() const;
  size_t SocketRoom() const;
  void NoteBeyondContent(const IntRect& exposed);
  void FillBeyondContent();
  void Lost(uint32 sequence, const IntRect& area, SurfaceEvents& events);
  void LostAll(SurfaceEvents& events);
  void PresentAllAgain(SurfaceEvents& events);
  unsigned long Widened(uint32 sequence) const;
  void ConnectionLost();

  // Made in this order and destroyed in reverse: the upload's segment is detached before the
  // window goes, and the window before the connection.
  std::shared_ptr<PendingActivation> launch_;
  X11Connection connection_;
  xcb_connection_t* xcb_;
  X11Visual visual_;
  X11PixelFormat format_;
  int completionEvent_;  // MIT-SHM's, or -1 without it
  X11Window window_;
  std::unique_ptr<X11Upload> upload_;
  CopyHistory history_;
  size_t socketBuffer_;                // the socket's, in bytes
  size_t unread_ = 0;                  // of ours, by the server, when the turn's events were read
  PixelRegion owed_;                   // of the last present, past what it could send
  IntRect beyondContent_;              // exposed beyond the content since the batch's last fill
  Event held_;                         // taken off XCB's queue to see whether one was there
  SurfaceEvents* listener_ = nullptr;  // where events read while waiting for the server go
  Visibility visibility_ = Visibility::Unknown;
  bool inputArrived_ = false;  // the last read found input on the socket or in XCB
  bool owesRepaint_ = false;   // a present was held back
  unsigned long lastIssued_;   // sequence number of our last copy, widened
};

}  // namespace kestrin
