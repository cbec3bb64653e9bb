// The program as a command: --help, --version and unknown arguments answer and end at once,
// before it looks for a running instance. A plain start on the same X server makes its endpoint
// in the runtime directory as soon as the display is open; here that directory must stay empty.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/x11/XvfbServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How long an answer may take before the test gives up on it; never a measurement.
constexpr auto kPatience = std::chrono::seconds(60);

// The wait status, or nullopt (and the process killed) when it does not end in patience.
std::optional<int> WaitForExit(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

struct Outcome {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

class CommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrin-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    fs::create_directory(RuntimeDir());
  }
  void TearDown() override { fs::remove_all(scratch_); }

  fs::path RuntimeDir() const { return scratch_ / "runtime"; }

  // build/kestrin with these arguments, on the test's X server and with an empty runtime
  // directory of its own; stdout goes to `outPath` (a scratch file when empty).
  Outcome Run(const std::vector<std::string>& arguments, std::string outPath = "") {
    const bool keepOut = outPath.empty();
    if (keepOut) outPath = scratch_ / "out";
    const std::string errPath = scratch_ / "err";
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view variable = *entry;
      if (!variable.starts_with("DISPLAY=") && !variable.starts_with("XDG_RUNTIME_DIR=")) {
        env.emplace_back(variable);
      }
    }
    env.push_back("DISPLAY=" + server_.DisplayName());
    env.push_back("XDG_RUNTIME_DIR=" + RuntimeDir().string());

    std::vector<char*> argv{const_cast<char*>(KESTRIN_PROGRAM)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : env) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Outcome outcome;
    const int spawned =
        posix_spawn(&pid, KESTRIN_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << KESTRIN_PROGRAM;
      return outcome;
    }
    const std::optional<int> status = WaitForExit(pid);
    if (!status) ADD_FAILURE() << "the program did not end: it started instead of answering";
    if (status && WIFEXITED(*status)) outcome.exitStatus = WEXITSTATUS(*status);
    if (keepOut) outcome.out = Contents(outPath);
    outcome.err = Contents(errPath);
    EXPECT_TRUE(fs::is_empty(RuntimeDir())) << "the program went on to start";
    return outcome;
  }

  kestrin::test::XvfbServer server_;
  fs::path scratch_;
};

TEST_F(CommandLineTest, VersionPrintsTheProjectVersion) {
  const Outcome outcome = Run({"--version"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.out, "kestrin " KESTRIN_VERSION "\n");
  EXPECT_EQ(outcome.err, "");
}

TEST_F(CommandLineTest, HelpShowsUsageTheSettingsAndTheEnvironment) {
  const Outcome outcome = Run({"--help"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.out.starts_with("Usage: kestrin [--help | --version]\n")) << outcome.out;
  for (const char* mention :
       {"memory", "settings", "--version", "DISPLAY", "KESTRIN_SCALE", "XDG_RUNTIME_DIR",
        // The three ways to the colour settings, and where the colours are kept.
        "right-click", "double-click", "run kestrin again", "XDG_CONFIG_HOME"}) {
    EXPECT_NE(outcome.out.find(mention), std::string::npos) << mention;
  }
  // A short usage that fits a terminal.
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(CommandLineTest, TheFirstOfHelpAndVersionAnswers) {
  EXPECT_EQ(Run({"--version", "--help"}).out, "kestrin " KESTRIN_VERSION "\n");
  EXPECT_TRUE(Run({"--help", "--version"}).out.starts_with("Usage:"));
}

TEST_F(CommandLineTest, AnyOtherArgumentIsRefusedInOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string quoted;  // as the error names it
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-h"}, "-h"},
      {{"--Version"}, "--Version"},
      {{"--version=2"}, "--version=2"},
      {{"--help-me"}, "--help-me"},
      {{"--"}, "--"},
      {{""}, ""},
      {{"settings"}, "settings"},
      // Anywhere on the line, even after an option that would answer.
      {{"--version", "extra"}, "extra"},
      {{"--help", "-x", "-y"}, "-x"},
      // Control characters cannot break the line or reach the terminal raw.
      {{"two\nlines"}, "two\\nlines"},
      {{"tab\tand\x1b[31mescape"}, "tab\\tand\\x1b[31mescape"},
      // Other bytes pass as they are.
      {{"gro\xc3\x9f"}, "gro\xc3\x9f"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.exitStatus, 2) << c.quoted;
    EXPECT_EQ(outcome.out, "") << c.quoted;
    EXPECT_EQ(outcome.err,
              "kestrin: unrecognized argument '" + c.quoted + "'; see kestrin --help\n");
  }
}

TEST_F(CommandLineTest, AnAnswerThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* option : {"--version", "--help"}) {
    const Outcome outcome = Run({option}, "/dev/full");
    EXPECT_EQ(outcome.exitStatus, 1) << option;
    EXPECT_EQ(outcome.err, "kestrin: write error: No space left on device\n") << option;
  }
}

}  // namespace
