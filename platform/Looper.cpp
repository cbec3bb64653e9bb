/*
 * Moves messages from any thread to one loop thread. PostMessage appends a copy under the queue's
 * mutex and then wakes the loop, which takes the batch with DispatchQueued and passes each message
 * to DispatchMessage. SendMessage builds on posting by attaching a reply channel and blocking on
 * its waiter. CloseQueue ends intake for good, and quitting and destruction both go through it.
 * The queue's mutex is separate from the looper's own lock, so posting doesn't wait for a handler
 * that holds the latter.
 */
#include "platform/Looper.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/posix/RetryOnInterrupt.h"
#include "platform/private/ReplyChannel.h"

namespace kestrin {

// Non-blocking, so Clear() on a counter already at zero returns at once instead of stalling the
// loop.
WakeDescriptor::WakeDescriptor() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_) {
    throw std::system_error(errno, std::generic_category(), "cannot make a loop's wake descriptor");
  }
}

void WakeDescriptor::Wake() const {
  const uint64 one = 1;
  // EAGAIN means the counter is already far from zero: the loop is awake anyway.
  RetryOnInterrupt([this, &one] { return write(fd_.Get(), &one, sizeof one); });
}

void WakeDescriptor::Clear() const {
  uint64 count;
  RetryOnInterrupt([this, &count] { return read(fd_.Get(), &count, sizeof count); });
}

void OwnedLock::Lock() {
  mutex_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++depth_;
}

void OwnedLock::Unlock() {
  // The owner is cleared while the mutex is still held; done after unlocking, it could erase the
  // id of the next owner. After two Lock() calls, the first Unlock() leaves depth 1 and the owner
  // in place.
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

bool OwnedLock::IsLockedByCaller() const {
  // Relaxed order is enough, since a thread's own id can only have been stored by that thread.
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

}  // namespace kestrin

BLooper::BLooper(const char* name) : BHandler(name) { SetLooper(this); }

BLooper::~BLooper() { CloseQueue(); }

status_t BLooper::PostMessage(uint32 what, BHandler* target) {
  return PostMessage(BMessage(what), target);
}

status_t BLooper::PostMessage(const BMessage& message, BHandler* target) {
  {
    std::lock_guard lock(queueMutex_);
    if (queueClosed_) return B_ERROR;
    queue_.push_back(Envelope{message, target});
  }
  wake_.Wake();
  return B_OK;
}

status_t BLooper::SendMessage(const BMessage& message, BMessage* reply, BHandler* target,
                              bigtime_t timeout) {
  if (IsLoopThread()) return B_ERROR;
  auto waiter = std::make_shared<kestrin::ReplyWaiter>();
  {
    // The scope destroys this copy before the wait. It shares the reply channel, so keeping it
    // alive would hide that the queued copy was dropped, and the sender would wait on.
    BMessage sent(message);
    sent.SetReplyChannel(std::make_shared<kestrin::ReplyChannel>(waiter));
    if (PostMessage(sent, target) != B_OK) return B_ERROR;
  }
  BMessage answer;
  if (timeout == B_INFINITE_TIMEOUT) {
    waiter->Wait(&answer);
  } else if (!waiter->WaitUntil(
                 std::chrono::steady_clock::now() + std::chrono::microseconds(timeout), &answer)) {
    return B_TIMED_OUT;
  }
  if (answer.what == B_NO_REPLY) return B_ERROR;
  if (answer.what == B_MESSAGE_NOT_UNDERSTOOD_REPLY) return B_MESSAGE_NOT_UNDERSTOOD;
  if (reply != nullptr) *reply = std::move(answer);
  return B_OK;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* target) {
  if (target == nullptr) target = this;
  if (target == this && message->what == B_QUIT_REQUESTED) {
    if (QuitRequested()) Quit();
    return;
  }
  target->MessageReceived(message);
}

bool BLooper::QuitRequested() { return true; }

void BLooper::Quit() { CloseQueue(); }

bool BLooper::Lock() {
  lock_.Lock();
  return true;
}

void BLooper::Unlock() { lock_.Unlock(); }

bool BLooper::IsLocked() const { return lock_.IsLockedByCaller(); }

bool BLooper::IsLoopThread() const {
  return loopThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void BLooper::SetLoopThread(std::thread::id thread) {
  loopThread_.store(thread, std::memory_order_release);
}

int32 BLooper::DispatchQueued() {
  {
    std::lock_guard lock(queueMutex_);
    // Messages posted by handlers land in the emptied queue_ and run in the next batch. A handler
    // must not call this again, as the loop is iterating over dispatching_. Closing the queue
    // midway doesn't stop the batch: if the first of three messages quits, the other two still
    // run.
    dispatching_.swap(queue_);
  }
  int32 dispatched = 0;
  for (Envelope& envelope : dispatching_) {
    DispatchMessage(&envelope.message, envelope.target);
    ++dispatched;
  }
  // clear() keeps the capacity: a steady trickle of messages allocates nothing here.
  dispatching_.clear();
  return dispatched;
}

bool BLooper::HasQueued() const {
  std::lock_guard lock(queueMutex_);
  return !queue_.empty();
}

void BLooper::CloseQueue() {
  std::vector<Envelope> dropped;
  {
    std::lock_guard lock(queueMutex_);
    queueClosed_ = true;
    dropped.swap(queue_);
  }
  // Destroying the envelopes outside the lock tells waiting senders B_NO_REPLY.
  dropped.clear();
  wake_.Wake();
}
