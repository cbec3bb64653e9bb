#include "platform/private/LostDisplay.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kestrin {

namespace {

std::atomic<LastResortExit> gLastResortExit{nullptr};

}  // namespace

void SetLastResortExit(LastResortExit exit) { gLastResortExit.store(exit); }

void EndForLostDisplay(const std::string& why) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    // The first is writing its line and ends the process once it is out; a stderr that does
    // not take it must not keep the program from ending.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  } else {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
  }
  if (const LastResortExit exit = gLastResortExit.load()) exit(1);
  _exit(1);
}

}  // namespace kestrin
