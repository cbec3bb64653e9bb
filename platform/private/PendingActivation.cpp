#include "platform/private/PendingActivation.h"

#include <utility>

namespace kestrin {

void PendingActivation::Offer(std::string token) {
  if (token.empty()) return;
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
}

std::string PendingActivation::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(token_, {});
}

}  // namespace kestrin
