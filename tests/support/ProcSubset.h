#pragma once
// A /proc that lists only the processes a test names: a folder of links to their real entries
// (/proc/PID), for KESTRIN_PROC_ROOT. What the program reads of each is the kernel's own; what
// the test leaves out is the machine's other work (a build beside the tests, other tests' own
// processes), which would otherwise decide who the three largest users are.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestrin::test {

class ProcSubset {
 public:
  ProcSubset() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-proc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ProcSubset() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ProcSubset(const ProcSubset&) = delete;
  ProcSubset& operator=(const ProcSubset&) = delete;

  const std::string& Path() const { return path_; }
  void Add(pid_t pid) {
    const std::string name = std::to_string(pid);
    std::filesystem::create_directory_symlink("/proc/" + name, path_ + "/" + name);
  }

 private:
  std::string path_;
};

}  // namespace kestrin::test
