#pragma once
// An X server of the test's own: Xvfb on a free display number (-displayfd), with an explicit
// screen depth, ready for clients when the constructor returns and killed by the destructor.
//
//   kestrin::test::XvfbServer server({.depth = 16});  // 24 when left out
//   setenv("DISPLAY", server.DisplayName().c_str(), 1);   // for the code under test
//   Display* x = XOpenDisplay(server.DisplayName().c_str());  // for the test's own look
//   ...
//   server.Kill();  // optional: the server going away mid-run
//
// Xvfb itself says which display it took once it accepts connections, so there is no waiting
// by the clock. Making one also sets KESTRIN_BACKEND=x11 for the process and the programs it
// starts: where the tests run inside a Wayland session, their windows must still go to this
// server, never onto the user's desktop. Its own output goes to /dev/null. Also here: a private
// $XDG_RUNTIME_DIR for tests that start programs which register there.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix/RetryOnInterrupt.h"

namespace kestrin::test {

struct XvfbOptions {
  int depth = 24;
  int width = 1024;
  int height = 768;
};

class XvfbServer {
 public:
  using Options = XvfbOptions;

  explicit XvfbServer(Options options = {}) {
    setenv("KESTRIN_BACKEND", "x11", 1);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string screen = std::to_string(options.width) + "x" +
                               std::to_string(options.height) + "x" + std::to_string(options.depth);
    // Everything the child needs is made before fork(): after it, in a process with threads,
    // only async-signal-safe calls are allowed.
    const std::string fdText = std::to_string(ends[1]);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) RunServer(ends[1], fdText, screen);
    close(ends[1]);
    std::string number;
    char c;
    while (kestrin::RetryOnInterrupt([&] { return read(ends[0], &c, 1); }) == 1 && c != '\n') {
      number += c;
    }
    close(ends[0]);
    if (number.empty()) {
      Reap(SIGKILL);
      throw std::runtime_error("Xvfb did not start (screen " + screen + ")");
    }
    displayName_ = ":" + number;
  }

  ~XvfbServer() { Reap(SIGTERM); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& DisplayName() const { return displayName_; }
  pid_t Pid() const { return pid_; }

  // Ends the server at once, as a crash would, and waits until it is gone.
  void Kill() { Reap(SIGKILL); }

 private:
  [[noreturn]] static void RunServer(int readyFd, const std::string& fdText,
                                     const std::string& screen) {
    // The descriptor must survive exec: it is how the server tells its display number.
    fcntl(readyFd, F_SETFD, 0);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    // The server must end on SIGTERM even when the test's thread has the quit signals blocked
    // (the program's application object blocks them), which the child would inherit.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A test process that ends without its destructors (a crash, or the kit ending the process
    // at once when a window thread would not finish) takes its server with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
           "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }

  void Reap(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    kestrin::RetryOnInterrupt([&] { return waitpid(pid_, nullptr, 0); });
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string displayName_;
};

// A fresh, private $XDG_RUNTIME_DIR for the life of the object; the old value comes back after.
class TemporaryRuntimeDir {
 public:
  TemporaryRuntimeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-rt-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (const char* old = getenv("XDG_RUNTIME_DIR")) old_ = old;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~TemporaryRuntimeDir() {
    if (old_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryRuntimeDir(const TemporaryRuntimeDir&) = delete;
  TemporaryRuntimeDir& operator=(const TemporaryRuntimeDir&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string old_;
};

}  // namespace kestrin::test
