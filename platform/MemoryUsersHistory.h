#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/MemoryUsers.h"
#include "platform/SupportDefs.h"

namespace kestrin {
class MemoryUsersScanner;
struct MemoryUsersRoots;
}  // namespace kestrin

// When a scan is due: at the first sample, and again once memory in use moved by 1 % of the total
// or 64 MB, whichever is less, since the last one asked for, but never within
// kSamplesBetween samples of it: a flat machine costs nothing, a busy one a scan a second.
class MemoryScanTrigger {
 public:
  static constexpr int64 kSamplesBetween = 10;  // one second at the graph's pulse

  // Whether sample number `sample`, of usedPages of totalPages, asks for a scan (and is then the
  // one the next is measured from).
  bool Sampled(int64 sample, int64 usedPages, int64 totalPages);

 private:
  int64 askedAtSample_ = -1;
  int64 askedAtUsed_ = 0;
};

// Who used the memory at each moment of the last minute of a graph's samples. The graph tells
// it every sample it takes (on its window's thread); a scan of the machine is asked for at the
// first sample and again as MemoryScanTrigger says. The
// scans run on a thread of their own, at the lowest priority, so a sample never waits for one;
// a scan that outlasts kScanDeadline gives up, and the last complete one stays the answer.
// That thread is started by the first scan asked for, so that the graph's window has its own
// thread first where the process may not have both (a limit on the user's processes): without
// it the graph goes on, its readout telling no one, after one line that says so. Sampling and
// asking allocate nothing.
class MemoryUsersHistory {
 public:
  static constexpr int64 kSamplesBetweenScans = MemoryScanTrigger::kSamplesBetween;
  static constexpr int32 kScansKept = 64;            // more than a minute of them
  static constexpr std::chrono::milliseconds kScanDeadline{4000};

  // Scans this machine for its running user: /proc, and the cgroup v2 tree where it is
  // mounted. KESTRIN_PROC_ROOT and KESTRIN_CGROUP_ROOT, where set, name other roots to scan, as
  // tests do with trees of their own. Reads the environment: make it before other threads run.
  MemoryUsersHistory();
  explicit MemoryUsersHistory(const kestrin::MemoryUsersRoots& roots);
  ~MemoryUsersHistory();
  MemoryUsersHistory(const MemoryUsersHistory&) = delete;
  MemoryUsersHistory& operator=(const MemoryUsersHistory&) = delete;

  // Sample number `sample` (counting up from 0, one a pulse) read usedPages of totalPages.
  void Sampled(int64 sample, int64 usedPages, int64 totalPages);

  // The users of the last scan complete that was asked for at or before `sample`: false when
  // there is none (not scanned yet, or older than the scans kept).
  bool UsersAt(int64 sample, memory_users& users) const;

  // Scans complete so far.
  int64 ScansDone() const;

 private:
  struct Scan {
    int64 sample = -1;  // the sample it was asked for at
    memory_users users;
  };

  void Run();
  // Whether the scanning thread runs: started now if it did not.
  bool ScanningThreadRuns();

  std::unique_ptr<kestrin::MemoryUsersScanner> scanner_;
  MemoryScanTrigger trigger_;  // on the window's thread only
  // The sample the latest scan was asked for at; the scanning thread waits on it.
  static constexpr int64 kStopping = -2;
  std::atomic<int64> wanted_{-1};
  mutable std::mutex mutex_;  // guards scans_ and scansDone_; held only to copy a record
  std::array<Scan, kScansKept> scans_{};
  int64 scansDone_ = 0;
  std::thread thread_;      // started and joined only from the thread that samples
  bool threadFailed_ = false;  // said so once
};
