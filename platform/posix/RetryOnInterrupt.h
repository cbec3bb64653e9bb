#pragma once
// Signals may arrive at any time in the owner's process; a system call they interrupt is simply
// made again.

#include <cerrno>

namespace kestrin {

template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

}  // namespace kestrin
