/*
 * Passes a window's calls on to internals_, which holds the root view, the frame, the title and
 * the pulse rate. Calls that change the view tree, frame, title or pulse rate hold the window's
 * lock while they do so; showing, hiding, activating, quitting and the getters go straight
 * through. Incoming messages are offered to internals_ before the looper sees them.
 */
#include "platform/Window.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Application.h"
#include "platform/View.h"
#include "platform/private/WindowThread.h"

namespace {

// Ends the program when there is no application object, so callers get a valid reference and need
// no check. It runs while the constructor's arguments are evaluated, before the WindowThread is
// built.
kestrin::DisplayBackend& DisplayOfApplication() {
  if (be_app == nullptr) {
    std::fprintf(stderr, "%s: a window needs a BApplication first\n",
                 program_invocation_short_name);
    std::abort();
  }
  return be_app->Display();
}

using kestrin::ScopedLock;

}  // namespace

BWindow::BWindow(BRect frame, const char* title, uint32 look, uint32 feel, uint32 flags,
                 uint32 workspace)
    : BLooper(title),
      look_(look),
      feel_(feel),
      flags_(flags),
      workspace_(workspace),
      internals_(std::make_unique<kestrin::WindowThread>(*this, Loop(), frame, title,
                                                         DisplayOfApplication())) {}

BWindow::~BWindow() = default;

// Top-level views become children of the hidden root, which is in the window from the start, so
// the view's AttachedToWindow() runs inside this call with the lock held.
void BWindow::AddChild(BView* view, BView* before) {
  ScopedLock lock(*this);
  internals_->Root().AddChild(view, before);
}

bool BWindow::RemoveChild(BView* view) {
  ScopedLock lock(*this);
  return internals_->Root().RemoveChild(view);
}

int32 BWindow::CountChildren() const { return internals_->Root().CountChildren(); }
BView* BWindow::ChildAt(int32 index) const { return internals_->Root().ChildAt(index); }
BView* BWindow::FindView(const char* name) const { return internals_->Root().FindView(name); }

void BWindow::ResizeTo(float width, float height) {
  ScopedLock lock(*this);
  // The top left corner stays where it is; only the right and bottom edges move.
  BRect frame = internals_->State().Frame();
  frame.right = frame.left + width;
  frame.bottom = frame.top + height;
  internals_->SetFrame(frame);
}

void BWindow::ResizeBy(float dWidth, float dHeight) {
  const BRect frame = internals_->State().Frame();
  ResizeTo(frame.Width() + dWidth, frame.Height() + dHeight);
}

void BWindow::MoveTo(float x, float y) {
  ScopedLock lock(*this);
  BRect frame = internals_->State().Frame();
  internals_->SetFrame(frame.OffsetTo(x, y));
}

void BWindow::MoveBy(float dx, float dy) {
  const BRect frame = internals_->State().Frame();
  MoveTo(frame.left + dx, frame.top + dy);
}

BRect BWindow::Frame() const { return internals_->State().Frame(); }

BRect BWindow::Bounds() const {
  const BRect frame = internals_->State().Frame();
  return BRect(0, 0, frame.Width(), frame.Height());
}

void BWindow::Show() { internals_->Show(); }
void BWindow::Hide() { internals_->Hide(); }
bool BWindow::IsHidden() const { return internals_->State().IsHidden(); }

void BWindow::Activate(bool active) {
  // Activate(false) does nothing; PassActivationOn() is a separate call.
  if (active) internals_->Activate();
}

void BWindow::PassActivationOn() { internals_->PassActivationOn(); }

void BWindow::Quit() { internals_->Quit(); }
// Agrees to every request unless a subclass overrides it.
bool BWindow::QuitRequested() { return true; }
bool BWindow::IsQuitting() const { return internals_->IsQuitting(); }

void BWindow::SetPulseRate(bigtime_t rate) {
  ScopedLock lock(*this);
  internals_->SetPulseRate(rate);
}

bigtime_t BWindow::PulseRate() const { return internals_->PulseRate(); }

const char* BWindow::Title() const { return internals_->State().TitleCString(); }

void BWindow::SetTitle(const char* title) {
  ScopedLock lock(*this);
  internals_->SetTitle(title);
}

void BWindow::DispatchMessage(BMessage* message, BHandler* target) {
  // Only messages with no target or addressed to the window itself can be internal ones. Once
  // handled there, a message does not reach the looper's dispatch; those for a view skip the test.
  if ((target == nullptr || target == this) && internals_->HandleInternal(message)) return;
  BLooper::DispatchMessage(message, target);
}

void BWindow::MessageReceived(BMessage* message) { BLooper::MessageReceived(message); }
