/*
 * Finds or makes the per-user directory and hands it back as an open descriptor, so that what was
 * checked stays what is used even if the path changes afterwards. Under a runtime directory it
 * loops through looking, making or replacing, and looking again: a directory is returned only from
 * a look that found it private, never straight from the step that made it. Without a runtime
 * directory it tries the fallback once and refuses what it cannot use. Failures come back as an
 * empty result with the reason in whyNot.
 */
#include "platform/instance/InstanceDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::instance {

namespace {

const std::string kName(kInstanceDirectoryName);

std::string Describe(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

UniqueFd OpenRuntimeDirectory(const std::string& path, std::string& whyNot) {
  if (path.empty() || path.front() != '/') {
    whyNot = "XDG_RUNTIME_DIR \"" + path + "\" is not an absolute path";
    return {};
  }
  UniqueFd directory(
      RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!directory) {
    whyNot = Describe("cannot open XDG_RUNTIME_DIR " + path, errno);
    return {};
  }
  struct stat status {};
  // The open descriptor is examined, not the path, so the answer holds for the directory used from
  // here on. Others may read it but not write: 0755 passes, 0775 does not.
  if (::fstat(directory.Get(), &status) != 0) {
    whyNot = Describe("cannot examine XDG_RUNTIME_DIR " + path, errno);
    return {};
  }
  // Anyone else who can write here could plant our directory before we make it.
  if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    whyNot = "XDG_RUNTIME_DIR " + path + " is not a private directory of this user";
    return {};
  }
  return directory;
}

enum class Found { Missing, Trusted, Untrusted, Failed };

// The directory is filled in only with Trusted and the error only with Failed.
struct Lookup {
  Found found;
  UniqueFd directory = {};
  int error = 0;
};

// Any bit for group or others disqualifies: 0700 passes, 0750 does not. The owner's own bits are
// not looked at, so 0500 passes too and the callers widen it to 0700 afterwards.
bool IsPrivateToUs(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

Lookup LookUp(int parent) {
  UniqueFd directory(RetryOnInterrupt([&] {
    return ::openat(parent, kName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  if (!directory) {
    switch (errno) {
      case ENOENT: return {Found::Missing};
      case ELOOP:    // a symlink
      case ENOTDIR:  // a file, socket, fifo...
      case EACCES:   // a directory we may not even read
        return {Found::Untrusted};
      default: return {Found::Failed, {}, errno};
    }
  }
  struct stat status {};
  if (::fstat(directory.Get(), &status) != 0) return {Found::Failed, {}, errno};
  if (!IsPrivateToUs(status)) return {Found::Untrusted};
  if ((status.st_mode & S_IRWXU) != S_IRWXU && ::fchmod(directory.Get(), S_IRWXU) != 0) {
    return {Found::Failed, {}, errno};
  }
  return {Found::Trusted, std::move(directory)};
}

// An existing entry counts as success, whatever it is: another start may have been quicker, and
// the caller's next look decides whether it can be used.
bool MakeDirectory(int parent, const std::string& path, std::string& whyNot) {
  // The mode only ever narrows under any umask, so the directory is never open to others.
  if (::mkdirat(parent, kName.c_str(), S_IRWXU) == 0 || errno == EEXIST) return true;
  whyNot = Describe("cannot create " + path, errno);
  return false;
}

// Two instances starting at once may both find the same untrusted entry; the one that waits here
// must not move aside the directory the other has just made.
class ParentLock {
 public:
  explicit ParentLock(int parent) : parent_(parent) {
    constexpr int kAttempts = 200;
    constexpr timespec kPause{0, 5'000'000};
    // Tries without blocking, 200 times with 5 ms between, so a holder that does not let go delays
    // the start by about a second instead of hanging it. The caller must ask Held() afterwards.
    for (int attempt = 0; attempt < kAttempts && !held_; ++attempt) {
      held_ = RetryOnInterrupt([&] { return ::flock(parent_, LOCK_EX | LOCK_NB); }) == 0;
      if (!held_) ::nanosleep(&kPause, nullptr);
    }
  }
  ParentLock(const ParentLock&) = delete;
  ParentLock& operator=(const ParentLock&) = delete;
  ~ParentLock() {
    if (held_) ::flock(parent_, LOCK_UN);
  }
  bool Held() const { return held_; }

 private:
  int parent_;
  bool held_ = false;
};

// Process id and monotonic time make the name fresh: process 42 at 7 s and 5 ns adds
// ".untrusted-42-7000000005", the nanoseconds padded to nine digits.
std::string NameAside(const std::string& name) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".untrusted-%ld-%lld%09ld", static_cast<long>(::getpid()),
                static_cast<long long>(now.tv_sec), now.tv_nsec);
  return name + suffix;
}

bool ReplaceUntrusted(int parent, const std::string& path, std::string& whyNot) {
  ParentLock lock(parent);
  if (!lock.Held()) {
    whyNot = "cannot lock the directory of " + path + " to replace what is there";
    return false;
  }
  // Looks again under the lock, since the entry seen before may have been replaced meanwhile. Any
  // other finding, even a failure, returns true and is left to the caller's next look.
  if (LookUp(parent).found != Found::Untrusted) return true;
  return MoveAside(parent, kName, whyNot) && MakeDirectory(parent, path, whyNot);
}

std::optional<InstanceDirectory> OpenFallbackDirectory(std::string& whyNot) {
  const std::string path =
      std::string(kFallbackParent) + "/" + kName + "-" + std::to_string(::geteuid());
  // An existing name is no error yet; the open and the checks below decide whether it is ours.
  if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    whyNot = Describe("cannot create " + path, errno);
    return std::nullopt;
  }
  UniqueFd directory(RetryOnInterrupt(
      [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  if (!directory) {
    if (errno == ELOOP || errno == ENOTDIR || errno == EACCES) {
      whyNot = path + " is not a private directory of this user";
    } else {
      whyNot = Describe("cannot open " + path, errno);
    }
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(directory.Get(), &status) != 0) {
    whyNot = Describe("cannot examine " + path, errno);
    return std::nullopt;
  }
  if (!IsPrivateToUs(status)) {
    whyNot = path + " is not a private directory of this user";
    return std::nullopt;
  }
  if ((status.st_mode & S_IRWXU) != S_IRWXU && ::fchmod(directory.Get(), S_IRWXU) != 0) {
    whyNot = Describe("cannot make " + path + " usable", errno);
    return std::nullopt;
  }
  return InstanceDirectory{std::move(directory), path, {}};
}

}  // namespace

bool MoveAside(int directory, const std::string& name, std::string& whyNot) {
  const std::string aside = NameAside(name);
  // RENAME_NOREPLACE keeps an entry that already has the new name from being overwritten. A file
  // system that does not support the flag answers EINVAL, and the plain rename then relies on the
  // name being fresh.
  int moved = ::renameat2(directory, name.c_str(), directory, aside.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && errno == EINVAL) {
    moved = ::renameat(directory, name.c_str(), directory, aside.c_str());
  }
  if (moved != 0) {
    if (errno == ENOENT) return true;
    whyNot = Describe("cannot move " + name + " aside", errno);
    return false;
  }
  // The name is already free, so a failed removal does not matter. The first call takes files and
  // links, the second an empty directory; a full one stays under its new name.
  if (::unlinkat(directory, aside.c_str(), 0) != 0) {
    ::unlinkat(directory, aside.c_str(), AT_REMOVEDIR);
  }
  return true;
}

std::optional<InstanceDirectory> OpenInstanceDirectory(std::string_view runtimeDirectory,
                                                       std::string& whyNot) {
  if (runtimeDirectory.empty()) return OpenFallbackDirectory(whyNot);
  std::string runtimePath(runtimeDirectory);
  while (runtimePath.size() > 1 && runtimePath.back() == '/') runtimePath.pop_back();
  UniqueFd parent = OpenRuntimeDirectory(runtimePath, whyNot);
  if (!parent) return std::nullopt;

  const std::string path = (runtimePath == "/" ? "" : runtimePath) + "/" + kName;
  // An undisturbed start needs at most two rounds, one to make or replace and one to find the
  // result; the others absorb changes made by someone else in between.
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Lookup lookup = LookUp(parent.Get());
    switch (lookup.found) {
      case Found::Trusted: return InstanceDirectory{std::move(lookup.directory), path, runtimePath};
      case Found::Missing:
        if (!MakeDirectory(parent.Get(), path, whyNot)) return std::nullopt;
        break;
      case Found::Untrusted:
        if (!ReplaceUntrusted(parent.Get(), path, whyNot)) return std::nullopt;
        break;
      case Found::Failed:
        whyNot = Describe("cannot open " + path, lookup.error);
        return std::nullopt;
    }
  }
  whyNot = path + " keeps changing under us";
  return std::nullopt;
}

}  // namespace kestrin::instance

namespace kestrin::instance {

// On Linux sun_path holds 108 bytes, so a path of 107 characters fits with its NUL and one of 108
// goes through the descriptor. That second form has its meaning only in this process and while the
// descriptor stays open, so it must not outlive the directory.
std::optional<std::string> SocketPathIn(const InstanceDirectory& directory, std::string_view name) {
  constexpr std::size_t kRoom = sizeof(sockaddr_un::sun_path);  // with its terminating NUL
  std::string plain = directory.path + "/" + std::string(name);
  if (plain.size() < kRoom) return plain;
  std::string viaDescriptor =
      "/proc/self/fd/" + std::to_string(directory.descriptor.Get()) + "/" + std::string(name);
  if (viaDescriptor.size() < kRoom && ::access("/proc/self/fd", X_OK) == 0) return viaDescriptor;
  return std::nullopt;
}

}  // namespace kestrin::instance
