/*
 * Opens the lock file and tries its flock without waiting. What was opened is judged through its
 * descriptor, so a file swapped in later under the same name cannot change the answer.
 */
#include "platform/instance/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::instance {

namespace {

bool IsOurLockFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

}  // namespace

UniqueFd OpenLockFile(int directory, const std::string& name, const std::string& path,
                      std::string& whyNot) {
  // A flock belongs to the open file description, so without O_CLOEXEC a program started from this
  // process would inherit the lock and could keep it held.
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd lock(RetryOnInterrupt(
        [&] { return ::openat(directory, name.c_str(), kFlags, S_IRUSR | S_IWUSR); }));
    if (lock && IsOurLockFile(lock.Get())) return lock;
    // A symlink, a directory or a socket gives these errors and is cleared below; other errors end
    // the attempt.
    if (!lock && errno != ELOOP && errno != EISDIR && errno != ENXIO) {
      whyNot = "cannot open " + path + ": " + std::strerror(errno);
      return {};
    }
    // Plain unlinkat fails on a directory, and AT_REMOVEDIR removes only an empty one.
    if (::unlinkat(directory, name.c_str(), 0) != 0) {
      ::unlinkat(directory, name.c_str(), AT_REMOVEDIR);
    }
  }
  whyNot = "cannot replace " + path + ", which is not a lock file of ours";
  return {};
}

Lock TryToLock(const UniqueFd& lock) {
  if (RetryOnInterrupt([&] { return ::flock(lock.Get(), LOCK_EX | LOCK_NB); }) == 0) {
    return Lock::Taken;
  }
  return errno == EWOULDBLOCK ? Lock::HeldElsewhere : Lock::Failed;
}

}  // namespace kestrin::instance
