#pragma once
// A process of the test's own: a program started with its arguments and environment, or a
// function run in a fork of the test. Its stdout and stderr are the test's, discarded or
// captured; it is waited for with a patience, signalled, and killed and reaped when the object
// goes, so that no test leaves one behind.
//
//   ChildProcess program = ChildProcess::Start({KESTRIN_PROGRAM}, {.errors = Stream::kCaptured});
//   ASSERT_TRUE(program.Started());
//   program.Signal(SIGTERM);
//   const std::optional<int> status = program.WaitForExit();  // nullopt: it did not end
//   EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ": " << program.Stderr();
//
//   ChildProcess child = ChildProcess::Fork([] { return 3; });
//   EXPECT_EQ(child.Wait(), 3);  // its exit code, or 128 + the signal that ended it
//
// Header only, as the fixtures are, so that any test or benchmark can include it.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/RetryOnInterrupt.h"
#include "platform/posix/UniqueFd.h"
#include "tests/support/Patience.h"

extern char** environ;

namespace kestrin::test {

// Where one of the child's output streams goes.
enum class Stream {
  kTestsOwn,   // shared with the test
  kDiscarded,  // /dev/null
  kCaptured,   // kept for Stdout() or Stderr(), readable while the child runs
};

// Whom a started program runs as, when it must not run as the test's own user.
struct Account {
  uid_t uid;
  gid_t gid;
};

struct ChildOptions {
  std::string directory{};  // its working directory; the test's when empty
  // NAME=value each: its whole environment; the test's own when empty.
  std::vector<std::string> environment{};
  Stream output = Stream::kTestsOwn;  // stdout
  Stream errors = Stream::kTestsOwn;  // stderr
  // For Start() alone, as a fork goes on as the test's own code:
  std::optional<Account> account{};
  // Sent to the program when the test's thread that started it ends, even by a crash that runs
  // no destructor (PR_SET_PDEATHSIG); 0 for none.
  int deathSignal = 0;
  std::vector<int> inherited{};  // descriptors it keeps open across exec
};

// The test's own environment with `settings` (NAME=value each) in place of its variables of those
// names, and without the variables named in `removed`.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings,
                                                const std::vector<std::string>& removed = {}) {
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> names = removed;
  for (const std::string& setting : settings) names.push_back(nameOf(setting));
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    if (std::find(names.begin(), names.end(), nameOf(entry)) == names.end()) {
      environment.push_back(entry);
    }
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

// The processes `parent` started that still run (Linux's list of a thread's children): for a
// launcher that does not pass a signal on to the program it runs, such as dbus-run-session.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
  const std::string id = std::to_string(parent);
  std::ifstream list("/proc/" + id + "/task/" + id + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

// A wait status as a shell reports it: the exit code, or 128 + the signal that ended it.
inline int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string DescribeStatus(std::optional<int> status) {
  if (!status) return "did not end";
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "exit status " + std::to_string(WEXITSTATUS(*status));
}

inline bool ExitedWith(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

namespace child_process_detail {

inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

inline UniqueFd CaptureFor(Stream stream) {
  if (stream != Stream::kCaptured) return {};
  UniqueFd file(memfd_create("kestrin-test-output", MFD_CLOEXEC));
  if (!file) throw std::runtime_error("memfd_create failed");
  return file;
}

inline std::string ReadAll(const UniqueFd& file) {
  std::string text;
  if (!file) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = RetryOnInterrupt(
        [&] { return pread(file.Get(), buffer, sizeof buffer, off_t(text.size())); });
    if (got <= 0) return text;
    text.append(buffer, size_t(got));
  }
}

// What the child's output streams become, all opened before fork().
struct Streams {
  UniqueFd devNull;
  int output;  // the captures, -1 where there is none
  int errors;
};

// From here to exec() or _exit(): only async-signal-safe calls, as the test process has threads.
inline void Redirect(int target, Stream stream, int capture, const UniqueFd& devNull) {
  if (stream == Stream::kDiscarded) dup2(devNull.Get(), target);
  if (stream == Stream::kCaptured) dup2(capture, target);
}

inline void RedirectOutput(const ChildOptions& options, const Streams& streams) {
  Redirect(STDOUT_FILENO, options.output, streams.output, streams.devNull);
  Redirect(STDERR_FILENO, options.errors, streams.errors, streams.devNull);
}

// Tells the parent why the program did not start, through the pipe exec() would have closed.
[[noreturn]] inline void FailToStart(int report, int code) {
  const int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(code);
}

[[noreturn]] inline void BecomeProgram(char* const* argv, char* const* envp,
                                       const ChildOptions& options, const Streams& streams,
                                       int report) {
  dup2(streams.devNull.Get(), STDIN_FILENO);
  RedirectOutput(options, streams);
  for (const int descriptor : options.inherited) fcntl(descriptor, F_SETFD, 0);
  // The program must end on SIGTERM even when the test's thread has the quit signals blocked
  // (the kit's application object blocks them), which it would inherit.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.account.has_value()) {
    if (setgroups(0, nullptr) != 0 || setgid(options.account->gid) != 0 ||
        setuid(options.account->uid) != 0) {
      FailToStart(report, 126);
    }
  }
  // After the change of user, which clears it.
  if (options.deathSignal != 0) prctl(PR_SET_PDEATHSIG, options.deathSignal);
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
    FailToStart(report, 126);
  }
  execvpe(argv[0], argv, envp);
  FailToStart(report, 127);
}

}  // namespace child_process_detail

class ChildProcess {
 public:
  // No process.
  ChildProcess() = default;

  // The program command[0] (looked up in PATH when it has no slash) with its arguments. Started()
  // says whether it could be run.
  static ChildProcess Start(std::vector<std::string> command, ChildOptions options = {}) {
    using namespace child_process_detail;
    std::vector<std::string> environment =
        options.environment.empty() ? EnvironmentWith({}) : options.environment;
    const std::vector<char*> argv = Pointers(command);
    const std::vector<char*> envp = Pointers(environment);
    ChildProcess child;
    const Streams streams = child.OpenStreams(options);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) {
      close(report[0]);
      close(report[1]);
      throw std::runtime_error("fork failed");
    }
    if (pid == 0) BecomeProgram(argv.data(), envp.data(), options, streams, report[1]);
    close(report[1]);
    int error = 0;
    const ssize_t failed = RetryOnInterrupt([&] { return read(report[0], &error, sizeof error); });
    close(report[0]);
    child.Adopt(pid);
    if (failed > 0) child.Wait();
    child.started_ = failed == 0;
    return child;
  }

  // A fork of the test that runs body and ends with what it returns (120 when it throws),
  // without running the test's exit handlers.
  static ChildProcess Fork(const std::function<int()>& body, ChildOptions options = {}) {
    using namespace child_process_detail;
    ChildProcess child;
    const Streams streams = child.OpenStreams(options);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      RedirectOutput(options, streams);
      int status = 120;
      try {
        status = body();
      } catch (...) {}
      _exit(status);
    }
    child.Adopt(pid);
    child.started_ = true;
    return child;
  }

  ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
      Kill();
      pid_ = std::exchange(other.pid_, -1);
      started_ = std::exchange(other.started_, false);
      status_ = std::exchange(other.status_, std::nullopt);
      exited_ = std::move(other.exited_);
      output_ = std::move(other.output_);
      errors_ = std::move(other.errors_);
    }
    return *this;
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Kill(); }

  bool Started() const { return started_; }
  pid_t Pid() const { return pid_; }
  // Readable once the child has ended.
  int ExitDescriptor() const { return exited_.Get(); }

  // Nothing once the child is reaped: its id may be another process's by then.
  void Signal(int signal) const {
    if (pid_ > 0 && !status_) kill(pid_, signal);
  }
  // Not while it is a zombie: one that ended is reaped here.
  bool Running() { return started_ && !WaitForExit(std::chrono::milliseconds(0)); }

  // The wait status once the child has ended; nullopt if it does not end in patience. No clock
  // is polled: the wait is on the child's process descriptor.
  std::optional<int> WaitForExit(std::chrono::milliseconds patience = kPatience) {
    if (status_ || pid_ <= 0) return status_;
    pollfd ended{exited_.Get(), POLLIN, 0};
    if (RetryOnInterrupt([&] { return poll(&ended, 1, int(patience.count())); }) == 1) Reap();
    return status_;
  }
  // Waits as long as it takes; ExitCode() of the wait status (-1 for no process).
  int Wait() {
    if (!status_ && pid_ > 0) Reap();
    return status_ ? ExitCode(*status_) : -1;
  }
  // Sends the signal and waits until the child is gone.
  void Kill(int signal = SIGKILL) {
    if (pid_ <= 0 || status_) return;
    kill(pid_, signal);
    Reap();
  }

  // What it wrote so far where its stream was Stream::kCaptured.
  std::string Stdout() const { return child_process_detail::ReadAll(output_); }
  std::string Stderr() const { return child_process_detail::ReadAll(errors_); }

 private:
  child_process_detail::Streams OpenStreams(const ChildOptions& options) {
    output_ = child_process_detail::CaptureFor(options.output);
    errors_ = child_process_detail::CaptureFor(options.errors);
    UniqueFd devNull(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devNull) throw std::runtime_error("cannot open /dev/null");
    return {std::move(devNull), output_.Get(), errors_.Get()};
  }

  void Adopt(pid_t pid) {
    pid_ = pid;
    exited_.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!exited_) {
      Kill();
      throw std::runtime_error("pidfd_open failed");
    }
  }

  void Reap() {
    int status = 0;
    if (RetryOnInterrupt([&] { return waitpid(pid_, &status, 0); }) == pid_) status_ = status;
  }

  pid_t pid_ = -1;
  bool started_ = false;
  std::optional<int> status_;
  UniqueFd exited_;  // the child's process descriptor
  UniqueFd output_;  // the captured streams, read from their start
  UniqueFd errors_;
};

}  // namespace kestrin::test
