#pragma once
// How long a test waits for something that must happen before it fails instead of hanging:
// never a measurement, and long enough for a loaded machine running a sanitizer build or the
// program under valgrind. ctest's limits stay above it, as the last guard.

#include <chrono>

namespace kestrin::test {

inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(120);
inline constexpr int kPatienceMs = static_cast<int>(kPatience.count());

}  // namespace kestrin::test
