#include "platform/private/PendingActivation.h"

#include <utility>

namespace kestrin {

void PendingActivation::Offer(std::string token) {
  {
    std::lock_guard lock(mutex_);
    promised_ = false;
    if (!token.empty()) token_ = std::move(token);
  }
  offered_.notify_all();
}

void PendingActivation::Promise() {
  std::lock_guard lock(mutex_);
  promised_ = true;
}

void PendingActivation::Withdraw() { Offer({}); }

std::string PendingActivation::Take(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  offered_.wait_for(lock, patience, [this] { return !promised_; });
  promised_ = false;
  return std::exchange(token_, {});
}

}  // namespace kestrin
