#pragma once
// The real program in a process of its own for the fault tests: started with the test's
// environment (DISPLAY, XDG_RUNTIME_DIR), its stderr kept in a file, its end waited for without
// polling by the clock; and what the tests compare on screen.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"
#include "platform/posix/RetryOnInterrupt.h"

extern char** environ;

namespace reliability {

// How long a test waits for something that must happen before it fails; never a measurement.
inline constexpr int kPatienceMs = 120000;

class ProgramRun {
 public:
  // argv[0] is looked up in PATH when it has no slash. An empty stderrPath leaves the program
  // the test's own stderr.
  ProgramRun(std::vector<std::string> argv, const std::string& stderrPath)
      : stderrPath_(stderrPath) {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stderrPath.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramRun() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Signal(int signal) const { kill(pid_, signal); }
  // Not while it is a zombie: one that ended is reaped here.
  bool Running() { return !WaitForExit(0); }

  // The wait status once the process has ended; nullopt if it does not end in patience.
  std::optional<int> WaitForExit(int patienceMs = kPatienceMs) {
    if (status_) return status_;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0) return std::nullopt;
    pollfd ended{fd, POLLIN, 0};
    const int ready = kestrin::RetryOnInterrupt([&] { return poll(&ended, 1, patienceMs); });
    close(fd);
    int status = 0;
    if (ready == 1 && waitpid(pid_, &status, 0) == pid_) status_ = status;
    return status_;
  }

  std::string Stderr() const {
    std::ifstream in(stderrPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  std::string stderrPath_;
  std::optional<int> status_;
};

inline std::string DescribeStatus(std::optional<int> status) {
  if (!status) return "did not end";
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "exit status " + std::to_string(WEXITSTATUS(*status));
}

inline bool ExitedWith(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// System V shared-memory segments made by a process (their creator pid), attached or not.
inline int SharedMemorySegmentsOf(pid_t pid) {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // header
  int segments = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key, id, perms, size, creator;
    if (fields >> key >> id >> perms >> size >> creator && creator == pid) ++segments;
  }
  return segments;
}

// The main window's content, 638 x 128: the label strip, then the graph.
inline constexpr int kContentWidth = 638;
inline constexpr int kContentHeight = 128;
inline constexpr int kStripWidth = 38;

// How far the graph of `later` has scrolled since `earlier`: the k for which the strip is the
// same and every graph column still on screen moved left by k (at least `overlap` of them
// compared), or nullopt when no k explains what `later` shows, as when part of it was never
// repainted.
inline std::optional<int> ScrolledBy(const std::vector<uint32>& earlier,
                                     const std::vector<uint32>& later, int overlap = 100) {
  if (earlier.size() != later.size() ||
      earlier.size() != static_cast<size_t>(kContentWidth * kContentHeight)) {
    return std::nullopt;
  }
  const auto at = [](const std::vector<uint32>& p, int x, int y) {
    return p[y * kContentWidth + x];
  };
  for (int y = 0; y < kContentHeight; ++y) {
    for (int x = 0; x < kStripWidth; ++x) {
      if (at(earlier, x, y) != at(later, x, y)) return std::nullopt;
    }
  }
  const int graphWidth = kContentWidth - kStripWidth;
  for (int k = 0; k <= graphWidth - overlap; ++k) {
    bool matches = true;
    for (int x = kStripWidth; matches && x + k < kContentWidth; ++x) {
      for (int y = 0; matches && y < kContentHeight; ++y)
        matches = at(later, x, y) == at(earlier, x + k, y);
    }
    if (matches) return k;
  }
  return std::nullopt;
}

}  // namespace reliability
