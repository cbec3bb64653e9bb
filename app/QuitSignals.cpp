#include "app/QuitSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace {

sigset_t QuitSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

QuitSignals::QuitSignals() {
  const sigset_t set = QuitSignalSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

QuitSignals::~QuitSignals() {
  if (fd_ >= 0) close(fd_);
}

bool QuitSignals::Consume() const {
  bool any = false;
  signalfd_siginfo info;
  for (;;) {
    const ssize_t got = read(fd_, &info, sizeof(info));
    if (got == static_cast<ssize_t>(sizeof(info))) {
      any = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return any;
  }
}
