#pragma once
// The compositors and their tools, started the same way by every Wayland test: quiet (stdin and
// stderr on /dev/null, stdout on /dev/null or in a file), with no signals blocked, and ended
// with the test process that started them even when it ends without running destructors.
//
//   const pid_t pid = SpawnQuietly({"weston", "--socket=x"}, {.directory = runtime});
//   ...
//   Reap(pid, SIGTERM);
//   RunToEnd({"grim", "shot.png"}, {.directory = runtime});  // its exit status

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::test {

// Whom a child runs as, when it must not run as the test's own user.
struct Account {
  uid_t uid;
  gid_t gid;
};

struct SpawnOptions {
  std::string directory{};  // its working directory
  // NAME=value each: its whole environment; empty: the test's own.
  std::vector<std::string> environment{};
  std::optional<Account> account{};
  std::string output{};  // a file for its stdout; /dev/null when empty
};

namespace child_process_detail {

inline std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork() and exec(): only async-signal-safe calls, as the test process has threads.
[[noreturn]] inline void BecomeChild(char* const* argv, char* const* envp,
                                     const SpawnOptions& options, const char* output) {
  const int devNull = open("/dev/null", O_RDWR);
  const int out = output != nullptr ? open(output, O_WRONLY | O_CREAT | O_TRUNC, 0600) : devNull;
  dup2(devNull, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(devNull, STDERR_FILENO);
  // The child must end on SIGTERM even when the test's thread has the quit signals blocked.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.account.has_value()) {
    if (setgroups(0, nullptr) != 0 || setgid(options.account->gid) != 0 ||
        setuid(options.account->uid) != 0) {
      _exit(126);
    }
  }
  // After the change of user, which clears it: a test that crashes takes its child with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (chdir(options.directory.c_str()) != 0) _exit(126);
  if (envp != nullptr) {
    execvpe(argv[0], argv, envp);
  } else {
    execvp(argv[0], argv);
  }
  _exit(127);
}

}  // namespace child_process_detail

// Everything the child needs is made here, before fork().
inline pid_t SpawnQuietly(const std::vector<std::string>& arguments, const SpawnOptions& options) {
  const std::vector<char*> argv = child_process_detail::Pointers(arguments);
  const std::vector<char*> envp = child_process_detail::Pointers(options.environment);
  const char* output = options.output.empty() ? nullptr : options.output.c_str();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    child_process_detail::BecomeChild(
        argv.data(), options.environment.empty() ? nullptr : envp.data(), options, output);
  }
  return pid;
}

// Its exit status; -1 when a signal ended it.
inline int RunToEnd(const std::vector<std::string>& arguments, const SpawnOptions& options) {
  const pid_t pid = SpawnQuietly(arguments, options);
  int status = 0;
  kestrin::RetryOnInterrupt([&] { return waitpid(pid, &status, 0); });
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends the signal and waits until the child is gone; then the id is -1. Nothing for -1.
inline void Reap(pid_t& pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  kestrin::RetryOnInterrupt([&] { return waitpid(pid, nullptr, 0); });
  pid = -1;
}

// Compositors say nothing when they listen: the socket (a name in $XDG_RUNTIME_DIR or a path)
// is tried until a round trip succeeds. False when the patience ran out or the compositor ended
// first (then its id is -1).
inline bool WaitUntilAnswering(pid_t& compositor, const std::string& socket) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(compositor, nullptr, WNOHANG) == compositor) {
      compositor = -1;
      return false;
    }
    if (wl_display* display = wl_display_connect(socket.c_str())) {
      const bool answered = wl_display_roundtrip(display) >= 0;
      wl_display_disconnect(display);
      if (answered) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace kestrin::test
