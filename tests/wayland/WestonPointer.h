#pragma once
// The pointer of a weston that runs in a window of an X server (WestonOptions::xDisplay), moved
// and clicked through XTest: the X server's pointer is weston's, and weston hands it on to its
// clients as any compositor does.
//
//   XvfbServer x;
//   WestonServer weston({.xDisplay = x.DisplayName()});
//   WestonPointer pointer(x.DisplayName());
//   pointer.MoveTo(120, 40);  // in weston's output, device pixels
//   pointer.Click(Button3);
//
// weston takes the pointer's position only where it enters weston's window and counts later
// motion as relative, so each MoveTo leaves the window and enters it again at the point. Moves
// as fast as XTest sends them (MoveWithin, then Sync) follow a MoveTo and stay inside weston's
// window: weston follows them as relative motion from where the pointer entered.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kestrin::test {

class WestonPointer {
 public:
  explicit WestonPointer(const std::string& xDisplay) : display_(XOpenDisplay(xDisplay.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open X display " + xDisplay);
  }

  // weston's window lies at the X screen's top left corner, smaller than the screen.
  void MoveTo(int x, int y) {
    const Screen* screen = DefaultScreenOfDisplay(display_.get());
    Send([&] {
      XTestFakeMotionEvent(display_.get(), -1, screen->width - 1, screen->height - 1, 0);
    });
    Send([&] { XTestFakeMotionEvent(display_.get(), -1, x, y, 0); });
  }
  // Sent with the next Sync (or once Xlib's buffer fills); in weston's output, as MoveTo.
  void MoveWithin(int x, int y) { XTestFakeMotionEvent(display_.get(), -1, x, y, 0); }
  // Once it returns, the X server has taken every move; weston reads them as it can.
  void Sync() { XSync(display_.get(), False); }

  void Press(unsigned button) {
    Send([&] { XTestFakeButtonEvent(display_.get(), button, True, 0); });
  }
  void Release(unsigned button) {
    Send([&] { XTestFakeButtonEvent(display_.get(), button, False, 0); });
  }
  void Click(unsigned button) {
    Press(button);
    Release(button);
  }

 private:
  struct Close {
    void operator()(Display* display) const { XCloseDisplay(display); }
  };

  template <typename Event>
  void Send(Event event) {
    event();
    XSync(display_.get(), False);
  }

  std::unique_ptr<Display, Close> display_;
};

}  // namespace kestrin::test
