#include "platform/text/QuietStderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace kestrin {

QuietStderr::QuietStderr() {
  const UniqueFd nowhere(open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!nowhere) return;
  UniqueFd kept(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
  if (!kept) return;
  std::fflush(stderr);
  if (dup2(nowhere.Get(), STDERR_FILENO) < 0) return;
  kept_ = std::move(kept);
}

QuietStderr::~QuietStderr() {
  if (!kept_) return;
  std::fflush(stderr);
  dup2(kept_.Get(), STDERR_FILENO);
}

}  // namespace kestrin
