#include "platform/MemoryUsersHistory.h"

#include <errno.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/SystemInfo.h"
#include "platform/system/MemoryUsersScanner.h"

namespace {

constexpr int64 kPagesIn64Megabytes = (int64{64} << 20) / kPageSizeBytes;

kestrin::MemoryUsersRoots RootsOfThisMachine() {
  kestrin::MemoryUsersRoots roots = kestrin::MemoryUsersRoots::OfThisUser();
  if (const char* proc = std::getenv("KESTRIN_PROC_ROOT"); proc != nullptr && *proc != '\0')
    roots.proc = proc;
  if (const char* cgroup = std::getenv("KESTRIN_CGROUP_ROOT"); cgroup != nullptr && *cgroup != '\0')
    roots.cgroups = {cgroup};
  return roots;
}

// The scans run beside the graph, never in its way: the lowest priority, for this thread only
// (Linux's nice is per thread).
void LowerThisThreadsPriority() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
}

}  // namespace

MemoryUsersHistory::MemoryUsersHistory() : MemoryUsersHistory(RootsOfThisMachine()) {}

MemoryUsersHistory::MemoryUsersHistory(const kestrin::MemoryUsersRoots& roots)
    : scanner_(std::make_unique<kestrin::MemoryUsersScanner>(roots)) {}

// A scan under way gives up within 64 entries: the program ends without waiting for it.
MemoryUsersHistory::~MemoryUsersHistory() {
  scanner_->Stop();
  wanted_.store(kStopping);
  wanted_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool MemoryUsersHistory::ScanningThreadRuns() {
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] { Run(); });
    return true;
  } catch (const std::system_error& failure) {
    if (!threadFailed_) {
      threadFailed_ = true;
      std::fprintf(stderr, "%s: cannot tell who uses the memory: %s\n",
                   program_invocation_short_name, failure.what());
    }
    return false;
  }
}

bool MemoryScanTrigger::Sampled(int64 sample, int64 usedPages, int64 totalPages) {
  if (askedAtSample_ >= 0) {
    if (sample - askedAtSample_ < kSamplesBetween) return false;
    const int64 enough = std::max<int64>(std::min(totalPages / 100, kPagesIn64Megabytes), 1);
    const int64 moved =
        usedPages > askedAtUsed_ ? usedPages - askedAtUsed_ : askedAtUsed_ - usedPages;
    if (moved < enough) return false;
  }
  askedAtSample_ = sample;
  askedAtUsed_ = usedPages;
  return true;
}

void MemoryUsersHistory::Sampled(int64 sample, int64 usedPages, int64 totalPages) {
  if (!trigger_.Sampled(sample, usedPages, totalPages) || !ScanningThreadRuns()) return;
  wanted_.store(sample);
  wanted_.notify_one();
}

bool MemoryUsersHistory::UsersAt(int64 sample, memory_users& users) const {
  std::lock_guard lock(mutex_);
  const Scan* best = nullptr;
  for (const Scan& scan : scans_) {
    if (scan.sample >= 0 && scan.sample <= sample && (best == nullptr || scan.sample > best->sample))
      best = &scan;
  }
  if (best == nullptr) return false;
  users = best->users;
  return true;
}

int64 MemoryUsersHistory::ScansDone() const {
  std::lock_guard lock(mutex_);
  return scansDone_;
}

void MemoryUsersHistory::Run() {
  LowerThisThreadsPriority();
  int64 done = -1;
  for (;;) {
    wanted_.wait(done);
    const int64 wanted = wanted_.load();
    if (wanted == kStopping) return;
    if (wanted == done) continue;
    done = wanted;
    Scan scan;
    scan.sample = wanted;
    if (!scanner_->Scan(scan.users, std::chrono::steady_clock::now() + kScanDeadline)) continue;
    std::lock_guard lock(mutex_);
    // The oldest kept gives way; scans come in the order they were asked for.
    *std::min_element(scans_.begin(), scans_.end(),
                      [](const Scan& a, const Scan& b) { return a.sample < b.sample; }) = scan;
    ++scansDone_;
  }
}
