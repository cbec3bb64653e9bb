#include "platform/private/PulseSchedule.h"

#include <time.h>

namespace kestrin {

bigtime_t MonotonicMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace kestrin
