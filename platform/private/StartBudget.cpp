#include "platform/private/StartBudget.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace kestrin {

void CheckDescriptorsLeft(int needed) {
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
  if (free >= needed) return;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  throw std::system_error(error, std::generic_category(),
                          "too few file descriptors to start: " + std::to_string(free) +
                              " of the " + std::to_string(needed) +
                              " needed are free under the limit of " +
                              std::to_string(limit.rlim_cur));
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

}  // namespace kestrin
