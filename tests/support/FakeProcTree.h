#pragma once
// A scratch tree in the shape of a machine's /proc, its cgroup v2 tree (a mount, as its
// cgroup.controllers tells) and its desktop entries' folder, for the scans of who uses memory:
//
//   kestrin::test::FakeMachine machine;
//   machine.Process(10, "cc1plus", 300);     // 300 pages of its own
//   kestrin::MemoryUsersScanner scanner(machine.Roots());

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/SystemInfo.h"
#include "platform/system/MemoryUsersScanner.h"

namespace kestrin::test {

// statm counts pages of the system's size; a scan reports pages of kPageSizeBytes.
inline const int64 kPageUnit = ::sysconf(_SC_PAGESIZE) / kPageSizeBytes;

// A scratch tree: proc/, cgroup/ (a v2 mount, as cgroup.controllers tells), share/.
class FakeMachine {
 public:
  FakeMachine() {
    char pattern[] = "/tmp/kestrin-users-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/proc");
    std::filesystem::create_directories(root_ + "/share/applications");
  }
  ~FakeMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // A process with `own` pages of its own (resident less shared), in the system's page size.
  void Process(int pid, const std::string& comm, int64 own, int64 shared = 100) {
    const std::string dir = root_ + "/proc/" + std::to_string(pid);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/statm") << own + shared + 50 << ' ' << own + shared << ' ' << shared
                                  << " 10 0 20 0\n";
    std::ofstream(dir + "/comm") << comm << '\n';
  }
  void File(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root_ + "/" + path).parent_path());
    std::ofstream(root_ + "/" + path) << text;
  }
  // An application unit under user@1000.service, its processes and its anon + shmem bytes.
  void Unit(const std::string& path, const std::vector<int>& pids, int64 anon, int64 shmem) {
    const std::string unit = "cgroup/user.slice/user-1000.slice/user@1000.service/" + path;
    File("cgroup/cgroup.controllers", "cpu memory pids\n");
    std::string procs;
    for (int pid : pids) procs += std::to_string(pid) + "\n";
    File(unit + "/cgroup.procs", procs);
    File(unit + "/memory.stat", "anon " + std::to_string(anon) + "\nfile 99999999\nkernel 5\n" +
                                    "shmem " + std::to_string(shmem) + "\n");
  }
  MemoryUsersRoots Roots() const {
    MemoryUsersRoots roots;
    roots.proc = root_ + "/proc";
    roots.cgroups = {root_ + "/nowhere", root_ + "/cgroup"};
    roots.dataDirs = {root_ + "/share"};
    roots.uid = 1000;
    return roots;
  }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace kestrin::test
