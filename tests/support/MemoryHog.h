#pragma once
// A process of the test's own, of the name it is given, that holds 600 MB of its own memory
// (tests/support/memory_hog.c), writes "ready\n" to its stdout (captured) once it holds them,
// and holds them until it is ended:
//
//   ChildProcess hog = StartMemoryHog("hog-on-x11");
//
// Each test gives its hogs a name of its own: tests run side by side, and a readout would group
// the hogs of two tests under one name. Needs KESTRIN_MEMORY_HOG, the hog program's path.

#include <unistd.h>

#include <string>

#include "tests/support/ChildProcess.h"

namespace kestrin::test {

// What a readout says of a hog: its name and its 600 MB in gigabytes as the labels of a machine
// of more than 16 GB count them ("0.6 GB" is 563 to 666 MB).
inline std::string MemoryHogText(const std::string& name) { return name + " 0.6 GB"; }

inline bool LabelsInGigabytes() {
  return ::sysconf(_SC_PHYS_PAGES) * ::sysconf(_SC_PAGESIZE) > (long(16) << 30);
}

// `name`: at most 15 bytes, as the kernel keeps a process's name.
inline ChildProcess StartMemoryHog(const char* name) {
  return ChildProcess::Start({KESTRIN_MEMORY_HOG, name}, {.output = Stream::kCaptured});
}

}  // namespace kestrin::test
