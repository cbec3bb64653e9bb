#pragma once
// Drives a window's loop from a test. A window whose display starts no thread (the stepped
// headless display) runs a cycle only when asked, on the caller's thread; a threaded window is asked to
// do the work on its own thread, and the caller waits until it is done.

#include "platform/SupportDefs.h"
#include "platform/private/PixelStore.h"

class BWindow;

namespace kestrin {

class WindowThread;

class WindowStepper {
 public:
  explicit WindowStepper(BWindow& window);

  // `count` cycles of the loop, each with a pulse for every B_PULSE_NEEDED view when `pulse`
  // (whatever the pulse rate), then Draw() of what is invalid and one present.
  void Cycles(int32 count, bool pulse);
  // Cycles without a pulse until no message is queued (also those that handlers post meanwhile
  // to the same window), bounded so a handler that keeps posting cannot spin forever.
  void Drain();
  // From a thread other than the window's: returns once the display has shown everything the
  // window drew so far, with the display's own input (exposures of a window just mapped) taken
  // in and presented too.
  void SyncWithDisplay();
  // The window's backing store laid out as the content is. Call with the window locked.
  PixelStore UnturnedStore();

 private:
  class StepHandler;
  friend class StepHandler;

  void CycleHere(bool pulse);
  void ThreadedStep(bool pulse);
  void RedrawAndPresent();
  void TakeInDisplayInput();

  BWindow& window_;
  WindowThread& thread_;
};

}  // namespace kestrin
