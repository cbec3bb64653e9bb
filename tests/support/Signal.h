#pragma once
// A one-shot flag one thread raises and another waits for, with a patience that fails the test
// instead of hanging it when the flag never comes.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/support/Patience.h"

namespace kestrin::test {

class Signal {
 public:
  void Raise() {
    std::lock_guard lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  // False when the patience ran out first.
  bool Wait(std::chrono::milliseconds patience = kPatience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace kestrin::test
