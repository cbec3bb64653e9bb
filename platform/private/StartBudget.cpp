#include "platform/private/StartBudget.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace kestrin {

namespace {

struct FreeDescriptors {
  int free;
  int error;
};

FreeDescriptors CountFreeDescriptors(int needed) {
  std::vector<int> taken;
  int error = 0;
  while (static_cast<int>(taken.size()) < needed) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      break;
    }
    taken.push_back(fd);
  }
  const int free = static_cast<int>(taken.size());
  for (int fd : taken) close(fd);
  return {free, error};
}

}  // namespace

bool DescriptorsLeft(int needed) { return CountFreeDescriptors(needed).free >= needed; }

void CheckDescriptorsLeft(int needed, const char* purpose) {
  const auto [free, error] = CountFreeDescriptors(needed);
  if (free >= needed) return;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  throw std::system_error(error, std::generic_category(),
                          "too few file descriptors to " + std::string(purpose) + ": " +
                              std::to_string(free) +
                              " of the " + std::to_string(needed) +
                              " needed are free under the limit of " +
                              std::to_string(limit.rlim_cur));
}

void CheckAddressSpaceLeft(std::size_t needed, const char* purpose) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // A reservation that is never touched: it counts against the limit like any mapping, and is
  // given back at once.
  void* trial =
      mmap(nullptr, needed, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (trial != MAP_FAILED) {
    munmap(trial, needed);
    return;
  }
  constexpr std::size_t kMegabyte = std::size_t(1) << 20;
  throw std::system_error(
      ENOMEM, std::generic_category(),
      "too little address space to " + std::string(purpose) + ": " +
          std::to_string((needed + kMegabyte - 1) / kMegabyte) +
          " MB must be free under the limit of " + std::to_string(limit.rlim_cur / kMegabyte) +
          " MB");
}

std::size_t AddressSpaceToStart(int scale) {
  constexpr std::size_t kMegabyte = std::size_t(1) << 20;
  std::size_t stack = kThreadStackBytes;
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }
  return stack + 4 * kMegabyte + std::size_t(scale) * std::size_t(scale) * kMegabyte;
}

void EnsureThreadStacks(std::size_t bytes) {
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) != 0) return;
  std::size_t size = 0;
  if (pthread_attr_getstacksize(&attributes, &size) == 0 && size < bytes &&
      pthread_attr_setstacksize(&attributes, bytes) == 0) {
    pthread_setattr_default_np(&attributes);
  }
  pthread_attr_destroy(&attributes);
}

void ShareOneHeapUnderAddressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace kestrin
