// Who uses the memory, from trees the tests build in the shape of /proc, the cgroup v2 tree and
// the desktop entries' folders: the scanner's grouping, naming and giving up, and the history's
// choice of when to scan and which scan a moment reads.

#include "platform/system/MemoryUsersScanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/MemoryUsersHistory.h"
#include "platform/SystemInfo.h"
#include "tests/support/FakeProcTree.h"
#include "tests/support/Patience.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::FakeMachine;
using test::kPageUnit;
using Clock = std::chrono::steady_clock;

std::string Describe(const memory_users& users) {
  std::string text;
  for (int32 i = 0; i < users.count; ++i) {
    const memory_user& user = users.users[size_t(i)];
    text += std::string(i > 0 ? " | " : "") + user.name + " x" + std::to_string(user.processes) +
            " " + std::to_string(user.pages);
  }
  return text;
}

memory_users ScanOf(const FakeMachine& machine) {
  MemoryUsersScanner scanner(machine.Roots());
  memory_users users;
  EXPECT_TRUE(scanner.Scan(users, Clock::now() + std::chrono::minutes(1)));
  return users;
}

TEST(MemoryUsersScannerTest, GroupsProcessesByNameLargestFirst) {
  FakeMachine machine;
  machine.Process(10, "cc1plus", 300);
  machine.Process(11, "cc1plus", 200);
  machine.Process(12, "cc1plus", 100);
  machine.Process(20, "code", 450);
  machine.Process(30, "bash", 5);
  machine.Process(40, "firefox-esr", 800);
  machine.Process(2, "kthreadd", 0, 0);  // a kernel thread: nothing of its own
  EXPECT_EQ(Describe(ScanOf(machine)),
            "firefox-esr x1 " + std::to_string(800 * kPageUnit) + " | cc1plus x3 " +
                std::to_string(600 * kPageUnit) + " | code x1 " + std::to_string(450 * kPageUnit));
}

TEST(MemoryUsersScannerTest, SkipsWhatItCannotReadOrMakeSenseOf) {
  FakeMachine machine;
  machine.Process(10, "good", 100);
  machine.File("proc/11/comm", "nostatm\n");                      // hidden, or ended meanwhile
  machine.File("proc/12/statm", "garbage\n");
  machine.File("proc/12/comm", "garbage\n");
  machine.File("proc/13/statm", "500 400 100 1 0 1 0\n");          // its comm is gone
  machine.File("proc/self/statm", "9000 9000 0 1 0 1 0\n");        // not a process number
  machine.File("proc/self/comm", "self\n");
  ::mkfifo((machine.Root() + "/proc/14").c_str(), 0600);           // never waited on
  fs::create_directories(machine.Root() + "/proc/15/statm");       // a folder for a file
  machine.File("proc/15/comm", "folder\n");
  fs::create_directories(machine.Root() + "/proc/16");
  ::mkfifo((machine.Root() + "/proc/16/statm").c_str(), 0600);
  EXPECT_EQ(Describe(ScanOf(machine)), "good x1 " + std::to_string(100 * kPageUnit));
}

TEST(MemoryUsersScannerTest, NoProcFolderIsNoScan) {
  FakeMachine machine;
  MemoryUsersRoots roots = machine.Roots();
  roots.proc = machine.Root() + "/absent";
  MemoryUsersScanner scanner(roots);
  memory_users users;
  users.count = 7;
  EXPECT_FALSE(scanner.Scan(users, Clock::now() + std::chrono::minutes(1)));
  EXPECT_EQ(users.count, 7) << "the last answer is kept";
}

TEST(MemoryUsersScannerTest, ApplicationUnitsByTheirDesktopEntryTheirProcessesNotAgain) {
  FakeMachine machine;
  // Firefox: a scope of GNOME's launcher, two processes in it, 3 GiB anon and 0.5 GiB shmem.
  machine.Unit("app.slice/app-gnome-firefox\\x2desr-1234.scope", {100, 101}, int64{3} << 30,
               int64{1} << 29);
  machine.File("share/applications/firefox-esr.desktop",
               "[Desktop Entry]\nName[de]=Feuerfuchs\nName=Firefox ESR\nExec=firefox\n"
               "[Desktop Action new]\nName=New Window\n");
  // A service without an entry: its id; a unit without the memory controller: by process name.
  machine.Unit("app.slice/app-org.example.Editor@abc.service", {200}, int64{1} << 30, 0);
  machine.File("cgroup/user.slice/user-1000.slice/user@1000.service/app.slice/"
               "app-gnome-nomem-77.scope/cgroup.procs",
               "300\n");
  // Another user's applications are not ours to name.
  machine.File("cgroup/user.slice/user-1001.slice/user@1001.service/app.slice/"
               "app-other-9.scope/memory.stat",
               "anon 999999999999\n");
  machine.Process(100, "firefox-esr", 5000);
  machine.Process(101, "Web Content", 5000);
  machine.Process(200, "editor", 5000);
  machine.Process(300, "nomem", 1000);
  const memory_users users = ScanOf(machine);
  EXPECT_EQ(Describe(users), "Firefox ESR x0 917504 | org.example.Editor x0 262144 | nomem x1 " +
                                 std::to_string(1000 * kPageUnit));
}

TEST(MemoryUsersScannerTest, GivesUpAtItsDeadlineKeepingTheLastAnswer) {
  FakeMachine machine;
  for (int pid = 1; pid <= 200; ++pid) machine.Process(pid, "p", 1);
  MemoryUsersScanner scanner(machine.Roots());
  memory_users users;
  users.count = 7;
  EXPECT_FALSE(scanner.Scan(users, Clock::now() - std::chrono::seconds(1)));
  EXPECT_EQ(users.count, 7);
}

TEST(MemoryUsersScannerTest, StoppedGivesUpKeepingTheLastAnswer) {
  FakeMachine machine;
  for (int pid = 1; pid <= 200; ++pid) machine.Process(pid, "p", 1);
  MemoryUsersScanner scanner(machine.Roots());
  memory_users users;
  ASSERT_TRUE(scanner.Scan(users, Clock::now() + std::chrono::minutes(1)));
  scanner.Stop();
  users.count = 7;
  EXPECT_FALSE(scanner.Scan(users, Clock::now() + std::chrono::minutes(1)));
  EXPECT_EQ(users.count, 7);
}

// 30,000 processes of 300 names, as a busy build server has: the scan ends, well within its
// deadline, with the right answer.
TEST(MemoryUsersScannerTest, AHugeTreeIsScannedWithinTheDeadline) {
  FakeMachine machine;
  for (int pid = 1; pid <= 30000; ++pid) {
    machine.Process(pid, "worker" + std::to_string(pid % 300), pid % 300 == 7 ? 50 : 1);
  }
  MemoryUsersScanner scanner(machine.Roots());
  memory_users users;
  const auto start = Clock::now();
  ASSERT_TRUE(scanner.Scan(users, start + MemoryUsersHistory::kScanDeadline));
  RecordProperty("scan_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               Clock::now() - start)
                                               .count()));
  ASSERT_GE(users.count, 1);
  EXPECT_STREQ(users.users[0].name, "worker7");
  EXPECT_EQ(users.users[0].processes, 100);
  EXPECT_EQ(scanner.EntriesRead(), 30000);
}

// --- the history --------------------------------------------------------------------------

bool WaitForScans(const MemoryUsersHistory& history, int64 count) {
  const auto end = Clock::now() + test::kPatience;
  while (history.ScansDone() < count) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(MemoryScanTriggerTest, AtStartThenOnlyWhenMemoryMovedAndNotMoreThanOnceASecond) {
  struct Step {
    int64 sample, used;
    bool scans;
  };
  // 1 % of 4000000 pages is 40000; 64 MB, the less, 16384 pages.
  constexpr int64 kTotal = 4000000;
  const Step steps[] = {
      {0, 500000, true},            // the start
      {10, 500000, false},          // flat
      {40, 500000 + 16383, false},  // moved too little, however long after
      {41, 500000 - 16383, false},
      {42, 500000 + 16384, true},   // 64 MB up
      {43, 0, false},               // far, but within a second of it
      {51, 4000000, false},
      {52, 516384 - 16384, true},   // 64 MB down, a second later
      {62, 500000 + 16384, true},
  };
  MemoryScanTrigger trigger;
  for (const Step& step : steps)
    EXPECT_EQ(trigger.Sampled(step.sample, step.used, kTotal), step.scans) << step.sample;
  // On a small machine 1 % is the less: 1000 pages of 100000.
  MemoryScanTrigger small;
  EXPECT_TRUE(small.Sampled(0, 50000, 100000));
  EXPECT_FALSE(small.Sampled(10, 50999, 100000));
  EXPECT_TRUE(small.Sampled(11, 51000, 100000));
}

TEST(MemoryUsersHistoryTest, EachMomentReadsTheLastScanAskedForAtOrBeforeIt) {
  FakeMachine machine;
  machine.Process(10, "first", 100);
  MemoryUsersHistory history(machine.Roots());
  constexpr int64 kTotal = 4000000;
  history.Sampled(0, 500000, kTotal);
  ASSERT_TRUE(WaitForScans(history, 1));
  machine.Process(20, "second", 200);
  history.Sampled(30, 600000, kTotal);
  ASSERT_TRUE(WaitForScans(history, 2));
  memory_users users;
  for (int64 moment : {0, 29}) {
    ASSERT_TRUE(history.UsersAt(moment, users));
    EXPECT_EQ(Describe(users), "first x1 " + std::to_string(100 * kPageUnit)) << moment;
  }
  for (int64 moment : {30, 500}) {
    ASSERT_TRUE(history.UsersAt(moment, users));
    EXPECT_EQ(Describe(users), "second x1 " + std::to_string(200 * kPageUnit) + " | first x1 " +
                                   std::to_string(100 * kPageUnit))
        << moment;
  }
}

TEST(MemoryUsersHistoryTest, AMomentBeforeTheFirstScanHasNoUsers) {
  FakeMachine machine;
  machine.Process(10, "first", 100);
  MemoryUsersHistory history(machine.Roots());
  memory_users users;
  EXPECT_FALSE(history.UsersAt(0, users));
  history.Sampled(5, 1, 100);
  ASSERT_TRUE(WaitForScans(history, 1));
  EXPECT_FALSE(history.UsersAt(4, users));
  EXPECT_TRUE(history.UsersAt(5, users));
}

TEST(MemoryUsersHistoryTest, HoldsAMinuteOfScansInLittleMemory) {
  EXPECT_LE(sizeof(MemoryUsersHistory), std::size_t{64} << 10);
  EXPECT_GE(MemoryUsersHistory::kScansKept * MemoryUsersHistory::kSamplesBetweenScans, 600);
}

}  // namespace
}  // namespace kestrin
