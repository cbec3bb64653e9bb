#pragma once
// A process of the test's own, of the name it is given, that maps and touches 600 MB, writes
// "ready\n" to its stdout (captured) once it holds them, and holds them until it is ended:
//
//   ChildProcess hog = StartMemoryHog("hog-on-x11");
//
// Each test gives its hogs a name of its own: tests run side by side, and a readout would group
// the hogs of two tests under one name.
//   ... wait for hog.Stdout() == "ready\n" ...

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/ChildProcess.h"

namespace kestrin::test {

inline constexpr size_t kMemoryHogBytes = size_t(600) << 20;
// What a readout says of a hog: its name and its 600 MB in gigabytes as the labels of a machine
// of more than 16 GB count them ("0.6 GB" is 563 to 666 MB).
inline std::string MemoryHogText(const std::string& name) { return name + " 0.6 GB"; }

inline bool LabelsInGigabytes() {
  return ::sysconf(_SC_PHYS_PAGES) * ::sysconf(_SC_PAGESIZE) > (long(16) << 30);
}

// Forked from the test: it maps rather than allocates, as a fork of a threaded process must.
// `name`: at most 15 bytes, as the kernel keeps a process's name.
inline ChildProcess StartMemoryHog(const char* name) {
  return ChildProcess::Fork(
      [name] {
        ::prctl(PR_SET_NAME, name);
        void* memory = ::mmap(nullptr, kMemoryHogBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return 1;
        std::memset(memory, 0x5A, kMemoryHogBytes);
        if (::write(STDOUT_FILENO, "ready\n", 6) != 6) return 1;
        for (;;) ::pause();
      },
      {.output = Stream::kCaptured});
}

}  // namespace kestrin::test
