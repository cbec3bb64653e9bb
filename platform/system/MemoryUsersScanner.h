#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/MemoryUsers.h"
#include "platform/SupportDefs.h"

namespace kestrin {

// Where a scan looks: the machine's own places, or a tree a test made.
struct MemoryUsersRoots {
  std::string proc = "/proc";
  // cgroup v2 mounts, the first one that is v2 (has cgroup.controllers) counts.
  std::vector<std::string> cgroups = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
  // Folders holding applications/<id>.desktop, most important first.
  std::vector<std::string> dataDirs;
  uint32 uid = 0;  // whose user@UID.service holds the applications

  // The running user's places: $XDG_DATA_HOME (or ~/.local/share) and $XDG_DATA_DIRS (or
  // /usr/local/share:/usr/share) for the desktop entries. Reads the environment: call it before
  // other threads run.
  static MemoryUsersRoots OfThisUser();
};

// Finds the three largest users of memory at the moment of a scan: each application unit under
// the user's user@UID.service (cgroup v2's memory.stat: anon + shmem), named by its desktop
// entry's Name=, else its id; and every other process, grouped by name (its resident less its
// shared pages, from statm). What cannot be read (another user's process under hidepid, a
// process that ended meanwhile, a unit without the memory controller) is left out without a
// word. Keeps its buffers from scan to scan, so a scan of a machine like the last allocates
// nothing. Used from one thread at a time.
class MemoryUsersScanner {
 public:
  explicit MemoryUsersScanner(MemoryUsersRoots roots);
  ~MemoryUsersScanner();
  MemoryUsersScanner(const MemoryUsersScanner&) = delete;
  MemoryUsersScanner& operator=(const MemoryUsersScanner&) = delete;

  // Scans, giving up once `deadline` has passed: true and `users` filled when the scan was
  // complete, false (`users` untouched) when it gave up or /proc could not be opened.
  bool Scan(memory_users& users, std::chrono::steady_clock::time_point deadline);

  // Has a scan under way give up at its next look at the clock, and every later one at once:
  // the program is ending. Safe from any thread.
  void Stop() { stopped_.store(true, std::memory_order_relaxed); }

  // How many entries the last scan read (processes and units), for whoever measures it.
  int64 EntriesRead() const { return entriesRead_; }

 private:
  struct Entry {
    char name[memory_user::kMaxNameBytes];  // showable already
    int32 processes;
    int64 pages;
  };
  struct Application {
    std::string id;
    std::string name;
  };

  bool PastDeadline(std::chrono::steady_clock::time_point deadline) const;
  bool ScanApplications(std::chrono::steady_clock::time_point deadline);
  void ScanApplicationsUnder(int folder, int depth, std::chrono::steady_clock::time_point deadline,
                             bool& gaveUp);
  void TakeApplication(int folder, const char* unit);
  bool ScanProcesses(std::chrono::steady_clock::time_point deadline);
  void TakeProcess(int proc, const char* pid);
  const std::string& NameOfApplication(const std::string& id);
  void Summarise(memory_users& users);

  MemoryUsersRoots roots_;
  int64 pagesPerUnit_;  // pages of kPageSizeBytes in one of statm's
  std::vector<char> buffer_;
  std::vector<int32> claimedPids_;  // the processes the applications account for, sorted
  std::vector<Entry> entries_;      // applications, then one per process
  std::vector<Application> names_;  // ids looked up so far
  int64 entriesRead_ = 0;
  std::atomic<bool> stopped_{false};
};

}  // namespace kestrin
