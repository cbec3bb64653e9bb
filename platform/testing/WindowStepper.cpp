#include "platform/testing/WindowStepper.h"

#include <thread>

#include "platform/Handler.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/private/WindowThread.h"

namespace kestrin {

namespace {

enum : uint32 {
  kStep = FourCharCode("_tST"),
  kSyncDisplay = FourCharCode("_tSY"),
  kDone = FourCharCode("_tDN"),
};

// A Drain() that keeps finding new messages (handlers posting to their own window) stops after
// this many turns.
constexpr int32 kMaxDrainTurns = 1000;

}  // namespace

// Runs on the window's thread, in the middle of a turn, with the window locked.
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

WindowStepper::WindowStepper(BWindow& window) : window_(window), thread_(window.Internals()) {}

void WindowStepper::Turns(int32 count, bool pulse) {
  for (int32 i = 0; i < count; ++i) {
    if (!thread_.display_.ThreadedWindows()) {
      TurnHere(pulse);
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
  int32 turns = 0;
  do {
    Turns(1, false);
  } while (window_.HasQueued() && ++turns < kMaxDrainTurns);
}

void WindowStepper::SyncWithDisplay() {
  StepHandler handler(*this);
  BMessage reply;
  window_.SendMessage(BMessage(kSyncDisplay), &reply, &handler);
}

void WindowStepper::TurnHere(bool pulse) {
  ScopedLock lock(window_);
  if (thread_.HasEnded()) return;
  window_.SetLoopThread(std::this_thread::get_id());
  thread_.Turn(pulse);
}

// The turn under way has read the display and dispatched what came before the step; what is
// left of a turn is done here.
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
  if (thread_.surface_ == nullptr) return;
  thread_.surface_->Sync();
  thread_.surface_->ReadEvents(thread_, true);
  while (thread_.surface_->HasQueuedEvents()) thread_.surface_->ReadEvents(thread_, false);
  RedrawAndPresent();
  thread_.surface_->Sync();
}

}  // namespace kestrin
