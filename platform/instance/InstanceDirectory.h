#pragma once
// The per-user directory that holds the instance endpoints: $XDG_RUNTIME_DIR/kestrin, mode 0700,
// or /tmp/kestrin-UID where the user has no runtime directory (a root shell, su, cron, some
// containers).

#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/UniqueFd.h"

namespace kestrin::instance {

inline constexpr std::string_view kInstanceDirectoryName = "kestrin";

inline constexpr std::string_view kFallbackParent = "/tmp";

struct InstanceDirectory {
  UniqueFd descriptor;  // the directory that was checked; everything inside is reached through it
  std::string path;
  std::string runtimeDirectory;  // what it was opened under; empty for the fallback in /tmp
};

// Opens the directory under runtimeDirectory, creating it when missing. The runtime directory must
// be absolute, ours and writable by nobody else. Whatever sits at our name and is not a directory
// of ours that only we can enter (a symlink, a file, someone else's directory, one open to others)
// is moved aside under a fresh name and replaced, never used.
//
// With an empty runtimeDirectory: kFallbackParent/kestrin-UID, created 0700 when missing and opened
// without following a link. There anyone may have made the name first, and the sticky directory
// lets us move nothing of theirs: whatever is there and is not our private directory is refused.
//
// On failure: nullopt, and whyNot says why in a few words, naming the path.
std::optional<InstanceDirectory> OpenInstanceDirectory(std::string_view runtimeDirectory,
                                                       std::string& whyNot);

// Moves whatever is at `name` in the directory aside under a fresh name and removes it if it can
// (never recursively: what is inside may belong to anyone). True when the name is free.
bool MoveAside(int directory, const std::string& name, std::string& whyNot);

}  // namespace kestrin::instance

namespace kestrin::instance {

// A path to `name` inside the directory that fits a Unix socket address: the plain one when it is
// short enough, else one through /proc/self/fd that reaches the same checked directory however
// long $XDG_RUNTIME_DIR is. nullopt when neither fits.
std::optional<std::string> SocketPathIn(const InstanceDirectory& directory, std::string_view name);

}  // namespace kestrin::instance
