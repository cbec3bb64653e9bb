// The program as a command: --help, --version and unknown arguments answer and end at once,
// before it looks for a running instance. A plain start on the same X server makes its endpoint
// in the runtime directory as soon as the display is open; here that directory must stay empty.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/x11/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using kestrin::test::ChildProcess;
using kestrin::test::Stream;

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
  // directory of its own.
  Outcome Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{KESTRIN_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Finish(ChildProcess::Start(command, Options(Stream::kCaptured)));
  }

  // The same with its standard output on /dev/full, which no answer can be written to.
  Outcome RunOnAFullDevice(const std::string& argument) {
    return Finish(ChildProcess::Start(
        {"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", KESTRIN_PROGRAM, argument},
        Options(Stream::kTestsOwn)));
  }

  kestrin::test::ChildOptions Options(Stream output) const {
    return {.environment = kestrin::test::EnvironmentWith(
                {"DISPLAY=" + server_.DisplayName(), "XDG_RUNTIME_DIR=" + RuntimeDir().string()}),
            .output = output,
            .errors = Stream::kCaptured};
  }

  Outcome Finish(ChildProcess program) {
    Outcome outcome;
    if (!program.Started()) {
      ADD_FAILURE() << "cannot start " << KESTRIN_PROGRAM;
      return outcome;
    }
    const std::optional<int> status = program.WaitForExit();
    if (!status) ADD_FAILURE() << "the program did not end: it started instead of answering";
    if (status && WIFEXITED(*status)) outcome.exitStatus = WEXITSTATUS(*status);
    outcome.out = program.Stdout();
    outcome.err = program.Stderr();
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
      {{"rub\x7fout"}, "rub\\x7fout"},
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
    const Outcome outcome = RunOnAFullDevice(option);
    EXPECT_EQ(outcome.exitStatus, 1) << option;
    EXPECT_EQ(outcome.err, "kestrin: write error: No space left on device\n") << option;
  }
}

}  // namespace
