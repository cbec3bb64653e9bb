#pragma once
// The headless display: windows without a screen, for tests. Everything the kit draws lands in
// each window's backing store as it would on X; the test drives the windows' loops and reads the
// pixels back.
//
//   kestrin::HeadlessDisplay display;            // before the BApplication
//   BApplication app("application/x-vnd.test");
//   auto* window = new BWindow(BRect(0, 0, 99, 49), "T", B_TITLED_WINDOW_LOOK,
//                              B_NORMAL_WINDOW_FEEL, 0);
//   window->AddChild(view);                       // AttachedToWindow runs here
//   window->Show();
//   display.Pulse(window, 3);                     // three pulses, each with its Draw
//   uint32 pixel = display.Pixel(window, 10, 20); // 0x00RRGGBB in content coordinates
//
// Two ways to run the windows, chosen when the display is made:
//  - Stepped (the default): Show() starts no thread. The window's loop runs a cycle only when the
//  test
//    calls Pulse(), Drain() or one of the input calls, on the test's own thread, and each such
//    call finishes the whole turn (messages, pulses, Draw, presenting) before it returns. No
//    clock is involved: pulses happen exactly when asked for, whatever the pulse rate.
//  - Threaded: Show() starts the window's thread as on X, with real pulse timing. The calls below
//    then hand their work to that thread and wait until it has finished the cycle.
//
// One cycle of a window's loop, in this order: display input (mouse, close, expose), then every
// queued message in posting order, then the pulse if one is due (every B_PULSE_NEEDED view, in
// tree order), then Draw() of what is invalid (each view filled with its view colour first),
// then one present of what changed.
//
// A display may be given a scale, the device pixels per logical pixel its windows have, as a
// desktop set to 200 % gives 2. What the display reports and takes (pixels, screen frames,
// pointer positions, exposed areas) is then in device pixels, as a real screen's are; at
// scale 1 they are the program's own coordinates.
//
// The display must outlive the application (declare it first). Only one may exist at a time,
// and it must exist before the BApplication is made. The single-instance registration is never
// done with it.

#include <string>
#include <vector>

#include "platform/InterfaceDefs.h"
#include "platform/Rect.h"
#include "platform/SupportDefs.h"

class BWindow;

namespace kestrin {

struct MouseEvent;

class HeadlessDisplay {
 public:
  enum class Loop { Stepped, Threaded };

  // scale: 1 to BScreen::kMaxScale, clamped.
  explicit HeadlessDisplay(Loop loop = Loop::Stepped, int32 scale = 1);
  ~HeadlessDisplay();
  HeadlessDisplay(const HeadlessDisplay&) = delete;
  HeadlessDisplay& operator=(const HeadlessDisplay&) = delete;

  // `count` cycles of the window's loop, each with a pulse for every B_PULSE_NEEDED view (even
  // when the pulse rate is 0). The window must have been shown.
  void Pulse(BWindow* window, int32 count = 1);
  // One cycle without a pulse: dispatches every queued message (also those that handlers post
  // meanwhile to the same window, until the queue stays empty), draws what is invalid, presents.
  void Drain(BWindow* window);

  // The backing store, in content coordinates (device pixels): 0x00RRGGBB. Outside the
  // content: 0.
  uint32 Pixel(const BWindow* window, int32 x, int32 y) const;
  // The pixels of an area, row by row, left to right (inclusive rectangle).
  std::vector<uint32> Pixels(const BWindow* window, BRect area) const;
  // What the emulated screen shows: the backing store as it was presented, with server-side
  // copies replayed. Equals the backing store after every cycle unless presenting is broken.
  std::vector<uint32> ScreenPixels(const BWindow* window, BRect area) const;

  // Input as the display would deliver it, at content coordinates in device pixels (a fraction
  // rounds to the nearest), followed by one cycle
  // (as Drain()). buttons: B_PRIMARY_MOUSE_BUTTON and friends.
  void MouseDown(BWindow* window, BPoint where, uint32 buttons = B_PRIMARY_MOUSE_BUTTON);
  void MouseMoved(BWindow* window, BPoint where);
  void MouseUp(BWindow* window, BPoint where);
  // The pointer left the window.
  void MouseExited(BWindow* window);
  // The close button of the window's frame (WM_DELETE_WINDOW on X).
  void Close(BWindow* window);
  // The screen lost part of the window's content (an Expose on X).
  void Expose(BWindow* window, BRect area);
  // The screen the window is on is width x height device pixels, its top left corner at (0, 0)
  // (until this is said, it tells no size, as on Wayland).
  void SizeScreen(BWindow* window, int32 width, int32 height);

  // Bookkeeping of the emulated screen.
  bool IsMapped(const BWindow* window) const;        // on screen: shown and not quit
  int64 PresentCount(const BWindow* window) const;   // presents that sent anything
  int32 ActivateCount(const BWindow* window) const;  // Activate() calls that reached the screen
  BRect ScreenFrame(const BWindow* window) const;    // where the screen has the window
  // Every activation token the kit handed the display, oldest first.
  std::vector<std::string> ActivationTokensOffered() const;

 private:
  void Deliver(BWindow* window, const MouseEvent& event);
};

}  // namespace kestrin
