#pragma once
// When a window's pulses fire. Deadlines follow each other by exactly one period, so pulses do
// not drift however late each wake-up is; but a loop that fell behind by more than a period
// (the machine slept, the thread was held up) gets one pulse and starts afresh from now, never a
// burst of catch-up pulses. A clock that jumps backwards costs at most one period's wait.
// Pure: the caller passes the time (microseconds of a monotonic clock).

#include <limits>

#include "platform/SupportDefs.h"

namespace kestrin {

class PulseSchedule {
 public:
  static constexpr bigtime_t kNever = std::numeric_limits<bigtime_t>::max();

  // period <= 0 stops the pulses. The first one is due one period from now.
  void Start(bigtime_t period, bigtime_t now) {
    period_ = period > 0 ? period : 0;
    deadline_ = period_ > 0 ? now + period_ : kNever;
  }
  bool IsActive() const { return period_ > 0; }
  bigtime_t Deadline() const { return deadline_; }

  // Whether a pulse is due at `now`; when it is, the schedule moves on to the next deadline.
  bool TakeDue(bigtime_t now) {
    if (period_ == 0) return false;
    if (now < deadline_) {
      if (deadline_ - now > period_) deadline_ = now + period_;  // the clock went back
      return false;
    }
    deadline_ += period_;
    if (now >= deadline_) deadline_ = now + period_;  // more than a period behind
    return true;
  }

  // How long to sleep from `now` until the next pulse: 0 when one is due, kNever when stopped.
  bigtime_t WaitTime(bigtime_t now) const {
    if (period_ == 0) return kNever;
    if (now >= deadline_) return 0;
    const bigtime_t wait = deadline_ - now;
    return wait > period_ ? period_ : wait;
  }

 private:
  bigtime_t period_ = 0;
  bigtime_t deadline_ = kNever;
};

// Microseconds of CLOCK_MONOTONIC.
bigtime_t MonotonicMicroseconds();

}  // namespace kestrin
