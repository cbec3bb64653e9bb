#pragma once
// BWindow: a window on screen with its own thread and message loop from the first Show() on.
// That thread calls the window's views (Pulse, Draw, MessageReceived, mouse hooks) one at a
// time, holding the window's lock. Before Show() the window and its views belong to the thread
// that builds them; afterwards another thread either posts messages or takes Lock() first.
//
// Windows are created with new and never deleted by the program: the application deletes each
// one after its thread ended (after Quit(), or when the application quits).

#include <memory>
#include <string>

#include "platform/InterfaceDefs.h"
#include "platform/Looper.h"
#include "platform/Rect.h"

class BView;

namespace kestrin {
class WindowThread;
}  // namespace kestrin

class BWindow : public BLooper {
 public:
  // frame: the content area in screen coordinates, inclusive. look, feel and workspace are
  // kept; flags decide what the user may do (B_NOT_RESIZABLE, B_NOT_ZOOMABLE, B_NOT_CLOSABLE,
  // B_NOT_MINIMIZABLE, B_NOT_MOVABLE) and whether closing quits (B_QUIT_ON_WINDOW_CLOSE).
  BWindow(BRect frame, const char* title, uint32 look, uint32 feel, uint32 flags,
          uint32 workspace = B_CURRENT_WORKSPACE);
  ~BWindow() override;

  // The window owns the view from here on. Calls AttachedToWindow() of the view and of all its
  // children on the calling thread. before: insert in front of that child (nullptr: at the end).
  void AddChild(BView* view, BView* before = nullptr);
  bool RemoveChild(BView* view);  // the caller owns the view again
  int32 CountChildren() const;
  BView* ChildAt(int32 index) const;
  BView* FindView(const char* name) const;

  // Content area: right = left + width, bottom = top + height; the top left corner stays.
  void ResizeTo(float width, float height);
  void ResizeBy(float dWidth, float dHeight);
  void MoveTo(float x, float y);
  void MoveTo(BPoint where) { MoveTo(where.x, where.y); }
  void MoveBy(float dx, float dy);
  BRect Frame() const;   // content area on screen
  BRect Bounds() const;  // (0, 0)-(width, height)

  // The first Show() puts the window on the display and starts its thread; when either cannot
  // be done (descriptors, threads or memory ran out, the connection failed) it throws an
  // exception saying why, and the window stays off screen for its owner to Quit(). Show/Hide
  // nest like a counter (a window shows when it was shown as often as hidden and more). From
  // any thread.
  virtual void Show();
  void Hide();
  bool IsHidden() const;
  // Brings the window to the front and asks for the focus. From any thread.
  void Activate(bool active = true);
  // The click being handled asks for another window of the program (shown or activated next) to
  // come to the front: on Wayland a window comes forward only for the user's own action, so the
  // click's right to it is passed on. Call on the window's thread, from a mouse hook.
  void PassActivationOn();

  // Ends the window's loop and takes the window off screen; the application deletes the object
  // once its thread ended. With B_QUIT_ON_WINDOW_CLOSE the application quits as well. From any
  // thread; on another thread it returns without waiting.
  void Quit() override;
  // Asked when the user closes the window (and for B_QUIT_REQUESTED); the default agrees.
  bool QuitRequested() override;
  // Whether the window is ending or has ended (it quit, or the application is quitting): what is
  // sent to it from then on reaches nothing. From any thread.
  bool IsQuitting() const;

  // Pulse() of the views made with B_PULSE_NEEDED runs every `rate` microseconds (0: never),
  // paced by the monotonic clock: no drift, and after a stall one pulse, not a burst. The
  // default rate is 500000. Call on the window's thread, or before Show(), or with it locked.
  void SetPulseRate(bigtime_t rate);
  bigtime_t PulseRate() const;

  const char* Title() const;
  void SetTitle(const char* title);
  uint32 Look() const { return look_; }
  uint32 Feel() const { return feel_; }
  uint32 Flags() const { return flags_; }
  uint32 Workspaces() const { return workspace_; }

  void DispatchMessage(BMessage* message, BHandler* target) override;
  void MessageReceived(BMessage* message) override;

 private:
  uint32 look_;
  uint32 feel_;
  uint32 flags_;
  uint32 workspace_;
  friend class BScreen;  // which asks the window's display where its screen is

  // The kit's own part of the window: its views, backing store, display surface and loop.
  std::unique_ptr<kestrin::WindowThread> internals_;
};
