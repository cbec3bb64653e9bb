#include "app/QuitSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/posix/RetryOnInterrupt.h"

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
  fd_.Reset(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd_) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool QuitSignals::Consume() const {
  bool any = false;
  signalfd_siginfo info;
  for (;;) {
    const ssize_t got =
        kestrin::RetryOnInterrupt([&] { return read(fd_.Get(), &info, sizeof(info)); });
    if (got != static_cast<ssize_t>(sizeof(info))) return any;
    any = true;
  }
}
