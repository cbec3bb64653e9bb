#include "platform/private/ReplyChannel.h"

namespace kestrin {

bool ReplyWaiter::WaitUntil(std::chrono::steady_clock::time_point deadline, BMessage* reply) {
  std::unique_lock lock(mutex_);
  if (!answered_.wait_until(lock, deadline, [this] { return complete_; })) return false;
  if (reply != nullptr) *reply = reply_;
  return true;
}

bool ReplyWaiter::Wait(BMessage* reply) {
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [this] { return complete_; });
  if (reply != nullptr) *reply = reply_;
  return true;
}

bool ReplyWaiter::Complete(const BMessage& reply) {
  std::lock_guard lock(mutex_);
  if (complete_) return false;
  reply_ = reply;
  // A reply must not lead back to this waiter, or the two would keep each other alive.
  reply_.SetReplyChannel(nullptr);
  complete_ = true;
  answered_.notify_all();
  return true;
}

bool ReplyWaiter::IsComplete() const {
  std::lock_guard lock(mutex_);
  return complete_;
}

ReplyChannel::~ReplyChannel() { waiter_->Complete(BMessage(B_NO_REPLY)); }

bool ReplyChannel::Answer(const BMessage& reply) { return waiter_->Complete(reply); }

}  // namespace kestrin
