#include "app/QuitSignals.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/Application.h"
#include "platform/posix/RetryOnInterrupt.h"

namespace {

std::atomic<int> gWakeFd{-1};
std::atomic<bool> gSignalled{false};

// Only async-signal-safe calls here: it may interrupt any thread anywhere.
void OnQuitSignal(int) {
  const int saved = errno;
  if (gSignalled.exchange(true)) BApplication::EndAtOnce(0);
  alarm(QuitSignals::kGraceSeconds);
  const uint64_t one = 1;
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
  }
  errno = saved;
}

void OnGraceOver(int) { BApplication::EndAtOnce(0); }

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int blocked : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) sigaddset(&action.sa_mask, blocked);
  sigaction(signal, &action, nullptr);
}

}  // namespace

QuitSignals::QuitSignals() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  gWakeFd.store(fd_);
  signal(SIGPIPE, SIG_IGN);
  Install(SIGALRM, OnGraceOver);
  for (int quit : {SIGINT, SIGTERM, SIGHUP}) Install(quit, OnQuitSignal);
}

// The descriptor stays open to the end of the process: a handler on another thread may be
// about to write to it, and a number closed and reused would take that write.
QuitSignals::~QuitSignals() { gWakeFd.store(-1); }

bool QuitSignals::Consume() const {
  uint64_t count = 0;
  const ssize_t got = kestrin::RetryOnInterrupt([&] { return read(fd_, &count, sizeof count); });
  return got == static_cast<ssize_t>(sizeof count) && count > 0;
}
