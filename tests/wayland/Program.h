#pragma once
// The program under test as a child of the test, with its stderr in a pipe, in the test's
// environment ($WAYLAND_DISPLAY, $XDG_RUNTIME_DIR) with the backend it is told to use.
//
//   Program program("wayland");
//   ...
//   program.Stop();
//   std::string errors;
//   EXPECT_EQ(program.Wait(errors), 0) << errors;

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrin::test {

class Program {
 public:
  // `activationToken`: as a launcher hands it out, in $XDG_ACTIVATION_TOKEN.
  explicit Program(const char* backend, const char* pluginDirectory = nullptr,
                   const char* activationToken = nullptr) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(ends[1], STDERR_FILENO);
      const int devNull = open("/dev/null", O_RDWR);
      dup2(devNull, STDIN_FILENO);
      dup2(devNull, STDOUT_FILENO);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      setenv("KESTRIN_BACKEND", backend, 1);
      if (pluginDirectory != nullptr) setenv("LIBDECOR_PLUGIN_DIR", pluginDirectory, 1);
      if (activationToken != nullptr) setenv("XDG_ACTIVATION_TOKEN", activationToken, 1);
      execl(KESTRIN_PROGRAM, KESTRIN_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    stderr_ = ends[0];
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stderr_);
  }

  pid_t Pid() const { return pid_; }
  void Stop() { kill(pid_, SIGTERM); }

  // Its exit status once it ended (-1 when killed by a signal or still running at the end of
  // the patience), and all it wrote to stderr.
  int Wait(std::string& errors) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    char buffer[4096];
    ssize_t n;
    while ((n = read(stderr_, buffer, sizeof buffer)) > 0) errors.append(buffer, size_t(n));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stderr_ = -1;
};

}  // namespace kestrin::test
