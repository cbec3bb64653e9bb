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
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/posix/RetryOnInterrupt.h"
#include "tests/support/ChildProcess.h"

namespace kestrin::test {

struct XvfbOptions {
  int depth = 24;
  int width = 1024;
  int height = 768;
  // Listening on TCP as well, where a client is a remote one to the server: it can share no
  // memory with such a client (see RemoteName()).
  bool tcp = false;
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
    // The write end is how the server tells its display number. A test process that ends
    // without its destructors (a crash, or the kit ending the process at once when a window
    // thread would not finish) takes its server with it.
    server_ = ChildProcess::Start({"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0",
                                   screen, options.tcp ? "-listen" : "-nolisten", "tcp", "-noreset"},
                                  {.output = Stream::kDiscarded,
                                   .errors = Stream::kDiscarded,
                                   .deathSignal = SIGTERM,
                                   .inherited = {ends[1]}});
    close(ends[1]);
    std::string number;
    char c;
    while (kestrin::RetryOnInterrupt([&] { return read(ends[0], &c, 1); }) == 1 && c != '\n') {
      number += c;
    }
    close(ends[0]);
    if (number.empty()) {
      server_.Kill();
      throw std::runtime_error("Xvfb did not start (screen " + screen + ")");
    }
    displayName_ = ":" + number;
    remoteName_ = "127.0.0.1:" + number;
  }

  ~XvfbServer() { server_.Kill(SIGTERM); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& DisplayName() const { return displayName_; }
  // The display reached through TCP, as from another machine (Options::tcp).
  const std::string& RemoteName() const { return remoteName_; }
  pid_t Pid() const { return server_.Pid(); }

  // Ends the server at once, as a crash would, and waits until it is gone.
  void Kill() { server_.Kill(); }

 private:
  ChildProcess server_;
  std::string displayName_;
  std::string remoteName_;
};

// A fresh, private $XDG_RUNTIME_DIR for the life of the object, and $XDG_CONFIG_HOME in it
// (ConfigPath(), not made yet), so that a program a test starts neither reads the user's colours
// nor keeps its own where another test would find them. The old values come back after.
class TemporaryRuntimeDir {
 public:
  TemporaryRuntimeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-rt-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    configPath_ = path_ + "/config";
    Replace("XDG_RUNTIME_DIR", path_, oldRuntime_);
    Replace("XDG_CONFIG_HOME", configPath_, oldConfig_);
  }
  ~TemporaryRuntimeDir() {
    Restore("XDG_RUNTIME_DIR", oldRuntime_);
    Restore("XDG_CONFIG_HOME", oldConfig_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryRuntimeDir(const TemporaryRuntimeDir&) = delete;
  TemporaryRuntimeDir& operator=(const TemporaryRuntimeDir&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& ConfigPath() const { return configPath_; }

 private:
  static void Replace(const char* name, const std::string& value, std::optional<std::string>& old) {
    if (const char* was = getenv(name)) old = was;
    setenv(name, value.c_str(), 1);
  }
  static void Restore(const char* name, const std::optional<std::string>& old) {
    if (old) {
      setenv(name, old->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::string path_;
  std::string configPath_;
  std::optional<std::string> oldRuntime_;
  std::optional<std::string> oldConfig_;
};

}  // namespace kestrin::test
