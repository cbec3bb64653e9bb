#pragma once
// The program under test as a child of the test, with its stderr captured, in the test's
// environment ($WAYLAND_DISPLAY, $XDG_RUNTIME_DIR) with the backend it is told to use.
//
//   Program program("wayland");
//   ...
//   program.Stop();
//   std::string errors;
//   EXPECT_EQ(program.Wait(errors), 0) << errors;

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace kestrin::test {

class Program {
 public:
  // `activationToken`: as a launcher hands it out, in $XDG_ACTIVATION_TOKEN; `startupId`: in
  // $DESKTOP_STARTUP_ID, where some launchers hand the token out instead.
  explicit Program(const char* backend, const char* pluginDirectory = nullptr,
                   const char* activationToken = nullptr, const char* startupId = nullptr)
      : program_(ChildProcess::Start(
            {KESTRIN_PROGRAM},
            {.environment = Environment(backend, pluginDirectory, activationToken, startupId),
             .output = Stream::kDiscarded,
             .errors = Stream::kCaptured})) {}

  pid_t Pid() const { return program_.Pid(); }
  bool Running() { return program_.Running(); }
  void Stop() { program_.Signal(SIGTERM); }

  // Its exit status once it ended (-1 when killed by a signal or still running at the end of
  // the patience), and all it wrote to stderr.
  int Wait(std::string& errors) {
    const std::optional<int> status = program_.WaitForExit();
    if (!status) return -1;
    errors += program_.Stderr();
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

 private:
  static std::vector<std::string> Environment(const char* backend, const char* pluginDirectory,
                                              const char* activationToken, const char* startupId) {
    std::vector<std::string> settings{std::string("KESTRIN_BACKEND=") + backend};
    if (pluginDirectory != nullptr) {
      settings.push_back(std::string("LIBDECOR_PLUGIN_DIR=") + pluginDirectory);
    }
    if (activationToken != nullptr) {
      settings.push_back(std::string("XDG_ACTIVATION_TOKEN=") + activationToken);
    }
    if (startupId != nullptr) settings.push_back(std::string("DESKTOP_STARTUP_ID=") + startupId);
    return EnvironmentWith(settings, {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"});
  }

  ChildProcess program_;
};

// The program started with KESTRIN_SCALE set to `scale` for this start only.
inline std::unique_ptr<Program> ProgramAtScale(const std::string& scale) {
  setenv("KESTRIN_SCALE", scale.c_str(), 1);
  auto program = std::make_unique<Program>("wayland");
  unsetenv("KESTRIN_SCALE");
  return program;
}

}  // namespace kestrin::test
