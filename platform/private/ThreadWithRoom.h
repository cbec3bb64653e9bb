#pragma once
// Threads started while the font's search may still hold a process: under a limit on the user's
// processes (RLIMIT_NPROC counts threads too) that process may be the one a thread would need.

#include <system_error>
#include <thread>
#include <utility>

#include "platform/text/DefaultFont.h"

namespace kestrin {

// std::thread(body); where that fails and the search's process was still there, once more after
// it went. Throws std::system_error as std::thread does when no thread can be had even so.
template <typename Body>
std::thread StartThreadWithRoom(Body&& body) {
  try {
    return std::thread(body);
  } catch (const std::system_error&) {
    if (!EndDefaultFontSearchForRoom()) throw;
  }
  return std::thread(std::forward<Body>(body));
}

}  // namespace kestrin
