#include "platform/testing/WindowStepper.h"

#include <thread>

#include "platform/Handler.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/private/DisplayChoice.h"
#include "platform/private/SurfaceSync.h"
#include "platform/private/WindowRegistry.h"
#include "platform/private/WindowThread.h"

namespace kestrin {

namespace {

enum : uint32 {
  kStep = FourCharCode("_tST"),
  kSyncDisplay = FourCharCode("_tSY"),
  kDone = FourCharCode("_tDN"),
};

// A Drain() that keeps finding new messages (handlers posting to their own window) stops after
// this many cycles.
constexpr int32 kMaxDrainCycles = 1000;

}  // namespace

// Runs on the window's thread, in the middle of a cycle, with the window locked.
class WindowStepper::StepHandler final : public BHandler {
 public:
  explicit StepHandler(WindowStepper& stepper) : stepper_(stepper) {}

  void MessageReceived(BMessage* message) override {
    if (message->what == kStep) {
      stepper_.ThreadedStep(message->FindBool("pulse"));
    } else if (message->what == kSyncDisplay) {
      stepper_.TakeInDisplayInput();
    }
    message->SendReply(kDone);
  }

 private:
  WindowStepper& stepper_;
};

WindowStepper::WindowStepper(BWindow& window)
    : window_(window), thread_(*WindowRegistry::Get().Find(&window)) {}

void WindowStepper::Cycles(int32 count, bool pulse) {
  for (int32 i = 0; i < count; ++i) {
    if (WindowsAreStepped()) {
      CycleHere(pulse);
      continue;
    }
    StepHandler handler(*this);
    BMessage step(kStep);
    step.AddBool("pulse", pulse);
    BMessage reply;
    if (window_.SendMessage(step, &reply, &handler) != B_OK) return;
  }
}

void WindowStepper::Drain() {
  int32 cycles = 0;
  do {
    Cycles(1, false);
  } while (thread_.Loop().HasQueued() && ++cycles < kMaxDrainCycles);
}

void WindowStepper::SyncWithDisplay() {
  StepHandler handler(*this);
  BMessage reply;
  window_.SendMessage(BMessage(kSyncDisplay), &reply, &handler);
}

PixelStore WindowStepper::UnturnedStore() { return thread_.Store().Unturned(); }

void WindowStepper::CycleHere(bool pulse) {
  ScopedLock lock(window_);
  if (thread_.HasEnded()) return;
  thread_.Loop().SetLoopThread(std::this_thread::get_id());
  thread_.Cycle(pulse);
}

// The cycle under way has read the display and dispatched what came before the step; what is
// left of a cycle is done here.
void WindowStepper::ThreadedStep(bool pulse) {
  if (pulse && !thread_.HasEnded()) thread_.PulseViews();
  RedrawAndPresent();
}

void WindowStepper::RedrawAndPresent() {
  thread_.UpdateInvalid();
  thread_.Present();
}

// What the display says about requests it has just carried out is in once it has answered.
void WindowStepper::TakeInDisplayInput() {
  RedrawAndPresent();
  DisplaySurface* surface = thread_.Surface();
  if (surface == nullptr) return;
  auto* sync = dynamic_cast<SurfaceSync*>(surface);
  if (sync != nullptr) sync->Sync();
  thread_.ReadDisplayInput(true);
  while (surface->BeforeSleep(PulseSchedule::kNever).inputWaiting) thread_.ReadDisplayInput(false);
  RedrawAndPresent();
  if (sync == nullptr) return;
  sync->Sync();
  // That round trip may also have taken in input (the first configure of a window shown just
  // now, where the compositor sends it late): the window's next cycle handles it, without
  // waiting for input still to come, which a window that does not pulse might never get.
  thread_.Loop().Wake();
}

}  // namespace kestrin
