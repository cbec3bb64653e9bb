#pragma once
// The lock file whose flock() the running instance holds for its life.

#include <string>

#include "platform/posix/UniqueFd.h"

namespace kestrin::instance {

// Opens (creating when missing) the lock file `name` in the directory. It is never removed while
// it is one of ours, since a live instance may hold it; anything else under its name is cleared
// away once. On failure: an empty descriptor, and whyNot says why, naming `path` (the file's).
UniqueFd OpenLockFile(int directory, const std::string& name, const std::string& path,
                      std::string& whyNot);

enum class Lock { Taken, HeldElsewhere, Failed };

Lock TryToLock(const UniqueFd& lock);

}  // namespace kestrin::instance
