#pragma once
// The way back from a message to a sender that waits for its reply. The sender keeps the
// ReplyWaiter; every copy of the message shares one ReplyChannel. The first answer wins; when the
// last copy goes away unanswered, the waiter hears B_NO_REPLY, so no sender waits forever on a
// message that was dropped.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/Message.h"

namespace kestrin {

class ReplyWaiter {
 public:
  // Waits until answered or until the deadline (steady clock); false on timeout.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline, BMessage* reply);
  bool Wait(BMessage* reply);
  bool Complete(const BMessage& reply);  // false when already complete
  bool IsComplete() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  bool complete_ = false;
  BMessage reply_;
};

class ReplyChannel {
 public:
  explicit ReplyChannel(std::shared_ptr<ReplyWaiter> waiter) : waiter_(std::move(waiter)) {}
  ~ReplyChannel();
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;

  bool Answer(const BMessage& reply);
  bool Answered() const { return waiter_->IsComplete(); }

 private:
  std::shared_ptr<ReplyWaiter> waiter_;
};

}  // namespace kestrin
