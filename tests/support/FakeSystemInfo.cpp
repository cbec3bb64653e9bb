#include "tests/support/FakeSystemInfo.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/system/SystemInfoReader.h"

namespace {

// Shared with every thread that samples; a FakeSystemInfo only switches it on and off, so a
// read that races with its end never touches a destroyed object.
std::mutex gMutex;
bool gFeeding = false;
system_info gRecord{};
int64 gReads = 0;

}  // namespace

namespace kestrin::test {

FakeSystemInfo::FakeSystemInfo(system_info record) {
  std::lock_guard lock(gMutex);
  if (gFeeding) {
    std::fprintf(stderr, "FakeSystemInfo: only one may exist at a time\n");
    std::abort();
  }
  gFeeding = true;
  gRecord = record;
  gReads = 0;
}

FakeSystemInfo::~FakeSystemInfo() {
  std::lock_guard lock(gMutex);
  gFeeding = false;
}

void FakeSystemInfo::Set(system_info record) {
  std::lock_guard lock(gMutex);
  gRecord = record;
}

int64 FakeSystemInfo::Reads() const {
  std::lock_guard lock(gMutex);
  return gReads;
}

}  // namespace kestrin::test

status_t get_system_info(system_info* info, size_t size) {
  if (info == nullptr || size < sizeof(system_info)) return B_BAD_VALUE;
  {
    std::lock_guard lock(gMutex);
    if (gFeeding) {
      ++gReads;
      *info = kestrin::WithGuarantees(gRecord);
      return B_OK;
    }
  }
  return kestrin::ReadSystemInfo(*info);
}
