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

#include <cstdio>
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
// Resident less shared of this process, as a readout counts a process's own memory.
inline size_t OwnBytesOfThisProcess() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0, resident = 0, shared = 0;
  const bool read = std::fscanf(statm, "%lu %lu %lu", &size, &resident, &shared) == 3;
  std::fclose(statm);
  if (!read || resident < shared) return 0;
  return size_t(resident - shared) * size_t(::sysconf(_SC_PAGESIZE));
}

// `name`: at most 15 bytes, as the kernel keeps a process's name.
inline ChildProcess StartMemoryHog(const char* name) {
  return ChildProcess::Fork(
      [name] {
        ::prctl(PR_SET_NAME, name);
        // A fork holds what it took of the test's own memory (much of it under a sanitizer):
        // the hog makes up the rest, so that it holds 600 MB of its own in all.
        const size_t inherited = OwnBytesOfThisProcess();
        const size_t bytes = inherited < kMemoryHogBytes / 2 ? kMemoryHogBytes - inherited
                                                              : kMemoryHogBytes / 2;
        void* memory =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return 1;
        std::memset(memory, 0x5A, bytes);
        if (::write(STDOUT_FILENO, "ready\n", 6) != 6) return 1;
        for (;;) ::pause();
      },
      {.output = Stream::kCaptured});
}

}  // namespace kestrin::test
