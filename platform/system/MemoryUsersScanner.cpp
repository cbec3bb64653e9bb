#include "platform/system/MemoryUsersScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/SystemInfo.h"
#include "platform/posix/RetryOnInterrupt.h"
#include "platform/posix/UniqueFd.h"
#include "platform/system/AppUnitName.h"
#include "platform/system/ShowableName.h"

namespace kestrin {

namespace {

using Clock = std::chrono::steady_clock;

// Enough for any statm, comm or memory.stat; a longer file (a huge cgroup.procs) is read in
// turns.
constexpr std::size_t kBufferBytes = 16384;
// How many entries pass between looks at the clock.
constexpr int kEntriesPerClockCheck = 64;
// Slices below the user's service that may hold application units (app.slice, background.slice).
constexpr int kSliceDepth = 3;

// Not blocking: a test's tree, or a hostile one, may hold a FIFO where a file should be.
UniqueFd OpenAt(int folder, const char* path, int flags = 0) {
  return UniqueFd(::openat(folder, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags));
}

// As much of the file as the buffer holds; nullopt when it cannot be opened or read.
std::optional<std::string_view> ReadAt(int folder, const char* path, std::vector<char>& buffer) {
  const UniqueFd file = OpenAt(folder, path);
  if (file.Get() < 0) return std::nullopt;
  std::size_t length = 0;
  while (length < buffer.size()) {
    const ssize_t got = RetryOnInterrupt(
        [&] { return ::read(file.Get(), buffer.data() + length, buffer.size() - length); });
    if (got < 0) return std::nullopt;
    const bool whole = std::size_t(got) < buffer.size() - length;
    length += std::size_t(got);
    // The kernel hands a small /proc or cgroup file out whole in one read: a short read is the
    // end, with no further call to find it out (open, read, close: three a file).
    if (whole) break;
  }
  return std::string_view(buffer.data(), length);
}

std::optional<int64> Number(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  int64 value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value < 0) return std::nullopt;
  text.remove_prefix(std::size_t(end - text.data()));
  return value;
}

// statm: "size resident shared text lib data dt", in pages; resident less shared is what the
// process holds of its own.
std::optional<int64> OwnPagesOfStatm(std::string_view text) {
  const auto size = Number(text);
  const auto resident = Number(text);
  const auto shared = Number(text);
  if (!size || !resident || !shared) return std::nullopt;
  return std::max<int64>(*resident - *shared, 0);
}

// memory.stat's anon and shmem, in bytes.
std::optional<int64> FreeableBytesOfMemoryStat(std::string_view text) {
  std::optional<int64> anon, shmem;
  while (!text.empty() && !(anon && shmem)) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::optional<int64>* slot = line.starts_with("anon ")    ? &anon
                                 : line.starts_with("shmem ") ? &shmem
                                                              : nullptr;
    if (slot == nullptr || *slot) continue;
    line.remove_prefix(line.find(' ') + 1);
    *slot = Number(line);
  }
  if (!anon) return std::nullopt;
  return *anon + shmem.value_or(0);
}

bool IsPid(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// A directory stream over a folder of our own (the stream takes its descriptor).
struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

Directory OpenDirectory(int folder, const char* path) {
  UniqueFd fd = OpenAt(folder, path, O_DIRECTORY);
  if (fd.Get() < 0) return nullptr;
  DIR* directory = ::fdopendir(fd.Get());
  if (directory != nullptr) fd.Release();
  return Directory(directory);
}

bool IsFolder(const dirent& entry) {
  return entry.d_type == DT_DIR || entry.d_type == DT_UNKNOWN;
}

std::string PathIn(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

MemoryUsersRoots MemoryUsersRoots::OfThisUser() {
  MemoryUsersRoots roots;
  roots.uid = ::getuid();
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome != nullptr && *dataHome == '/') {
    roots.dataDirs.emplace_back(dataHome);
  } else if (home != nullptr && *home == '/') {
    roots.dataDirs.push_back(std::string(home) + "/.local/share");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs
                                                                   : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (dir.starts_with('/')) roots.dataDirs.emplace_back(dir);
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
  }
  return roots;
}

MemoryUsersScanner::MemoryUsersScanner(MemoryUsersRoots roots)
    : roots_(std::move(roots)), buffer_(kBufferBytes) {
  // Linux's pages are 4, 16 or 64 KiB: whole multiples of kPageSizeBytes.
  const long pageBytes = ::sysconf(_SC_PAGESIZE);
  pagesPerUnit_ = std::max<int64>(pageBytes / kPageSizeBytes, 1);
}

MemoryUsersScanner::~MemoryUsersScanner() = default;

bool MemoryUsersScanner::PastDeadline(Clock::time_point deadline) const {
  return stopped_.load(std::memory_order_relaxed) || Clock::now() >= deadline;
}

bool MemoryUsersScanner::Scan(memory_users& users, Clock::time_point deadline) {
  if (stopped_.load(std::memory_order_relaxed)) return false;
  entries_.clear();
  claimedPids_.clear();
  entriesRead_ = 0;
  if (!ScanApplications(deadline)) return false;
  std::sort(claimedPids_.begin(), claimedPids_.end());
  if (!ScanProcesses(deadline)) return false;
  Summarise(users);
  return true;
}

bool MemoryUsersScanner::ScanApplications(Clock::time_point deadline) {
  for (const std::string& root : roots_.cgroups) {
    const UniqueFd mount = OpenAt(AT_FDCWD, root.c_str(), O_DIRECTORY);
    if (mount.Get() < 0 || ::faccessat(mount.Get(), "cgroup.controllers", F_OK, 0) != 0) continue;
    const std::string uid = std::to_string(roots_.uid);
    const std::string service =
        "user.slice/user-" + uid + ".slice/user@" + uid + ".service";
    const UniqueFd folder = OpenAt(mount.Get(), service.c_str(), O_DIRECTORY);
    if (folder.Get() < 0) return true;  // no user session here: every process by name
    bool gaveUp = false;
    ScanApplicationsUnder(folder.Get(), 0, deadline, gaveUp);
    return !gaveUp;
  }
  return true;
}

void MemoryUsersScanner::ScanApplicationsUnder(int folder, int depth, Clock::time_point deadline,
                                               bool& gaveUp) {
  const Directory directory = OpenDirectory(folder, ".");
  if (!directory) return;
  while (const dirent* entry = ::readdir(directory.get())) {
    if (!IsFolder(*entry) || entry->d_name[0] == '.') continue;
    if (++entriesRead_ % kEntriesPerClockCheck == 0 && PastDeadline(deadline)) {
      gaveUp = true;
      return;
    }
    const std::string_view name = entry->d_name;
    if (ApplicationIdOfUnit(name)) {
      TakeApplication(dirfd(directory.get()), entry->d_name);
    } else if (depth < kSliceDepth && name.ends_with(".slice")) {
      const UniqueFd slice = OpenAt(dirfd(directory.get()), entry->d_name, O_DIRECTORY);
      if (slice.Get() >= 0) ScanApplicationsUnder(slice.Get(), depth + 1, deadline, gaveUp);
      if (gaveUp) return;
    }
  }
}

void MemoryUsersScanner::TakeApplication(int folder, const char* unit) {
  const UniqueFd cgroup = OpenAt(folder, unit, O_DIRECTORY);
  if (cgroup.Get() < 0) return;
  const auto text = ReadAt(cgroup.Get(), "memory.stat", buffer_);
  const std::optional<int64> bytes = text ? FreeableBytesOfMemoryStat(*text) : std::nullopt;
  if (!bytes) return;  // no memory controller there: its processes count by name
  // Its processes are its own, not counted again by name. A list longer than the buffer is read
  // in turns; a pid cut at a turn's end is taken whole at the next one's start.
  if (const UniqueFd procs = OpenAt(cgroup.Get(), "cgroup.procs"); procs.Get() >= 0) {
    std::size_t kept = 0;
    for (;;) {
      const ssize_t got = RetryOnInterrupt([&] {
        return ::read(procs.Get(), buffer_.data() + kept, buffer_.size() - kept);
      });
      if (got <= 0) break;
      std::string_view list(buffer_.data(), kept + std::size_t(got));
      while (true) {
        const auto end = list.find('\n');
        if (end == std::string_view::npos) break;
        std::string_view line = list.substr(0, end);
        if (const auto pid = Number(line); pid && *pid <= INT32_MAX)
          claimedPids_.push_back(int32(*pid));
        list.remove_prefix(end + 1);
      }
      kept = list.size();
      std::memmove(buffer_.data(), list.data(), kept);
      if (kept == buffer_.size()) break;  // no line at all in a whole buffer: not a pid list
    }
  }
  const std::optional<std::string> id = ApplicationIdOfUnit(unit);
  Entry entry{};
  WriteShowableName(NameOfApplication(*id), entry.name, sizeof entry.name,
                    kMemoryUserNameCodePoints);
  entry.processes = 0;
  entry.pages = *bytes / kPageSizeBytes;
  entries_.push_back(entry);
}

const std::string& MemoryUsersScanner::NameOfApplication(const std::string& id) {
  for (const Application& known : names_) {
    if (known.id == id) return known.name;
  }
  // A long-running desktop starts many applications; the ids of a day are few hundred.
  if (names_.size() >= 256) names_.clear();
  Application found{id, id};
  // An id with a slash in it names no entry of the folders, only a path elsewhere.
  if (id.find('/') == std::string::npos) {
    for (const std::string& dir : roots_.dataDirs) {
      const std::string path = PathIn(dir, "applications/" + id + ".desktop");
      const auto text = ReadAt(AT_FDCWD, path.c_str(), buffer_);
      if (!text) continue;
      if (const auto name = DesktopEntryName(*text)) found.name = *name;
      break;
    }
  }
  names_.push_back(std::move(found));
  return names_.back().name;
}

bool MemoryUsersScanner::ScanProcesses(Clock::time_point deadline) {
  const Directory proc = OpenDirectory(AT_FDCWD, roots_.proc.c_str());
  if (!proc) return false;
  while (const dirent* entry = ::readdir(proc.get())) {
    if (!IsPid(entry->d_name)) continue;
    if (++entriesRead_ % kEntriesPerClockCheck == 0 && PastDeadline(deadline)) return false;
    TakeProcess(dirfd(proc.get()), entry->d_name);
  }
  return true;
}

void MemoryUsersScanner::TakeProcess(int proc, const char* pid) {
  const long number = std::strtol(pid, nullptr, 10);
  if (std::binary_search(claimedPids_.begin(), claimedPids_.end(), int32(number))) return;
  char path[64];
  std::snprintf(path, sizeof path, "%s/statm", pid);
  const auto statm = ReadAt(proc, path, buffer_);
  const std::optional<int64> own = statm ? OwnPagesOfStatm(*statm) : std::nullopt;
  // Kernel threads and zombies hold nothing of their own: their names are not read.
  if (!own || *own == 0) return;
  std::snprintf(path, sizeof path, "%s/comm", pid);
  const auto comm = ReadAt(proc, path, buffer_);
  if (!comm) return;  // ended meanwhile
  std::string_view name = *comm;
  if (name.ends_with('\n')) name.remove_suffix(1);
  Entry entry{};
  WriteShowableName(name, entry.name, sizeof entry.name, kMemoryUserNameCodePoints);
  entry.processes = 1;
  entry.pages = *own * pagesPerUnit_;
  entries_.push_back(entry);
}

void MemoryUsersScanner::Summarise(memory_users& users) {
  // Applications first, then processes, each run of one name into one entry.
  const auto byKindThenName = [](const Entry& a, const Entry& b) {
    if ((a.processes == 0) != (b.processes == 0)) return a.processes == 0;
    return std::strcmp(a.name, b.name) < 0;
  };
  std::sort(entries_.begin(), entries_.end(), byKindThenName);
  std::size_t merged = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (merged > 0 && !byKindThenName(entries_[merged - 1], entries_[i]) &&
        !byKindThenName(entries_[i], entries_[merged - 1])) {
      entries_[merged - 1].processes += entries_[i].processes;
      entries_[merged - 1].pages += entries_[i].pages;
    } else {
      entries_[merged++] = entries_[i];
    }
  }
  entries_.resize(merged);
  const std::size_t shown = std::min<std::size_t>(users.users.size(), entries_.size());
  std::partial_sort(entries_.begin(), entries_.begin() + std::ptrdiff_t(shown), entries_.end(),
                    [](const Entry& a, const Entry& b) { return a.pages > b.pages; });
  users.count = int32(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    memory_user& user = users.users[i];
    std::memcpy(user.name, entries_[i].name, sizeof user.name);
    user.processes = entries_[i].processes;
    user.pages = entries_[i].pages;
  }
}

}  // namespace kestrin
