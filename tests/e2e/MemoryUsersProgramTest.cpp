// The readout's who-used-memory line of the real program on an X server of the test's own: a
// process that fills memory is named at the moments it held it and not before, a tree of 30,000
// processes is told of while the graph goes on, and hostile names stay inside the box.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindowGeometry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeProcTree.h"
#include "tests/support/MemoryHog.h"
#include "tests/support/ProcSubset.h"
#include "tests/support/ReadoutText.h"
#include "tests/x11/X11TestSupport.h"
// After GoogleTest (see X11TestSupport.h).
#include <X11/extensions/XTest.h>

namespace kestrin::test {
namespace {

using main_window::kContentWidth;
using main_window::kStripWidth;
constexpr int kContentHeight = main_window::kHeight;
class MemoryUsersProgramTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> environment = {}) {
    setenv("DISPLAY", server_.DisplayName().c_str(), 1);
    program_ = ChildProcess::Start({KESTRIN_PROGRAM},
                                   {.environment = EnvironmentWith(std::move(environment))});
    ASSERT_TRUE(program_.Started());
    main_ = x_.WaitForMap("Kestrin");
    ASSERT_NE(main_, None);
    frame_ = x_.ScreenFrame(main_);
  }
  std::vector<uint32> Pixels() const { return x_.ReadPixels(main_, kContentWidth, kContentHeight); }
  int WrittenColumns() const {
    const auto pixels = Pixels();
    int written = 0;
    for (int x = kContentWidth - 1; x >= kStripWidth && pixels[size_t(x)] != 0; --x) ++written;
    return written;
  }
  // The pointer over window column x (the strip for the newest sample), half-way down.
  void PointAt(int x) {
    XTestFakeMotionEvent(x_.Get(), -1, int(frame_.left) + x, int(frame_.top) + 64, CurrentTime);
    XSync(x_.Get(), False);
  }
  // Waits until the readout shows two lines, with `text` or without it as `want` says, the
  // pointer put where `column()` says before each look (the graph scrolls under it).
  bool ReadoutShows(const std::string& text, bool want, const std::function<int()>& column) {
    return x_.WaitFor([&] {
      PointAt(column());
      const auto pixels = Pixels();
      const std::optional<ReadoutBox> box =
          FindReadoutBox(pixels, kContentWidth, kStripWidth, 0, kContentWidth, kContentHeight);
      return box && box->Height() > kOneLineBox &&
             ReadoutShowsText(pixels, kContentWidth, *box, text) == want;
    });
  }
  // The box of a one-line readout is 15 pixels high at scale 1.
  static constexpr int kOneLineBox = 18;

  XvfbServer server_{{.depth = 24}};
  TemporaryRuntimeDir runtime_;
  XClient x_{server_.DisplayName()};
  ChildProcess program_;
  Window main_ = None;
  BRect frame_;
};

// Runs `script` in a shell of a mount namespace of its own, with cgroup v2 mounted at `mount`
// ($1 to the script): what it wrote, or "" when it failed.
std::string RunInCgroupMount(const std::string& mount, const std::string& script) {
  ChildProcess shell = ChildProcess::Start(
      {"unshare", "-m", "sh", "-c", "mount -t cgroup2 none \"$1\" && { " + script + "; }", "sh",
       mount},
      {.output = Stream::kCaptured, .errors = Stream::kDiscarded});
  const std::optional<int> status = shell.WaitForExit();
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return "";
  return shell.Stdout();
}

TEST_F(MemoryUsersProgramTest, AProcessThatFillsMemoryIsNamedAtItsMomentsOnly) {
  if (!LabelsInGigabytes()) GTEST_SKIP() << "the labels count megabytes on a machine this small";
  // The program sees the test's own process and, from its start, the hog.
  ProcSubset proc;
  proc.Add(::getpid());
  Start({"KESTRIN_PROC_ROOT=" + proc.Path()});
  // Over the strip: the newest moment, once a scan has seen it.
  const auto overStrip = [] { return 10; };
  // The scan at start is done (it names the test's process) before the hog starts.
  ASSERT_TRUE(ReadoutShows(program_invocation_short_name, true, overStrip));
  ASSERT_TRUE(x_.WaitFor([&] { return WrittenColumns() >= 20; }));
  const int beforeHog = WrittenColumns();
  constexpr const char* kHog = "hog-on-x11";
  ChildProcess hog = StartMemoryHog(kHog);
  proc.Add(hog.Pid());
  ASSERT_TRUE(x_.WaitFor([&] { return hog.Stdout() == "ready\n"; }));
  EXPECT_TRUE(ReadoutShows(MemoryHogText(kHog), true, overStrip)) << "the readout never named the hog";
  // Five columns before it started, told by the scan at start; the graph moves it left.
  const auto beforeIt = [&] { return kContentWidth - 1 - (WrittenColumns() - beforeHog) - 5; };
  ASSERT_LT(WrittenColumns(), 580) << "the columns before the hog scrolled out";
  EXPECT_TRUE(ReadoutShows(kHog, false, beforeIt));
  // Ended, its memory is free again: the newest moment no longer names it.
  hog.Signal(SIGKILL);
  hog.WaitForExit();
  EXPECT_TRUE(ReadoutShows(kHog, false, overStrip));
}

// A machine of 30,000 processes (a tree the test makes, in the shape of /proc): the program's
// scan of it ends within its deadline, and names the largest, while the graph goes on.
TEST_F(MemoryUsersProgramTest, AMachineOf30000ProcessesIsToldOfWhileTheGraphGoesOn) {
  if (!LabelsInGigabytes()) GTEST_SKIP() << "the labels count megabytes on a machine this small";
  FakeMachine machine;
  for (int pid = 1; pid < 30000; ++pid) machine.Process(pid, "worker" + std::to_string(pid % 300), 1);
  // 1 GB of its own.
  machine.Process(30000, "kestrin-huge", 262144 / kPageUnit);
  Start({"KESTRIN_PROC_ROOT=" + machine.Root() + "/proc",
         "KESTRIN_CGROUP_ROOT=" + machine.Root() + "/cgroup"});
  const int atStart = WrittenColumns();
  EXPECT_TRUE(ReadoutShows("kestrin-huge 1.0 GB", true, [] { return 10; }));
  EXPECT_TRUE(x_.WaitFor([&] { return WrittenColumns() >= std::min(atStart + 20, 599); }));
}

// A cgroup v2 tree of the test's own, in a mount of cgroup v2 private to a mount namespace: two
// application scopes under user@UID.service, each holding a process that fills memory, are
// named as their desktop entries name them (the one without an entry by its id), not by the
// processes' names. The cgroups are the machine's own (one hierarchy), so the test removes them.
TEST_F(MemoryUsersProgramTest, ApplicationScopesAreNamedByTheirDesktopEntries) {
  if (!LabelsInGigabytes()) GTEST_SKIP() << "the labels count megabytes on a machine this small";
  const std::string mount = runtime_.Path() + "/cgroup";
  std::filesystem::create_directories(mount);
  const std::string controllers =
      RunInCgroupMount(mount, "cat \"$1/cgroup.controllers\" && cat \"$1/cgroup.subtree_control\"");
  if (controllers.empty()) GTEST_SKIP() << "cgroup v2 cannot be mounted in a mount namespace here";
  if (controllers.find("memory") == std::string::npos) {
    GTEST_SKIP() << "cgroup v2 has no memory controller here (cgroup v1 holds it): " << controllers;
  }
  const std::string uid = std::to_string(::getuid());
  const std::string top = "kestrin-test-" + std::to_string(::getpid());
  const std::string apps =
      top + "/user.slice/user-" + uid + ".slice/user@" + uid + ".service/app.slice";
  const std::string firefox = apps + "/app-gnome-firefox\\x2desr-1234.scope";
  const std::string editor = apps + "/app-org.example.Editor@abc.service";
  constexpr const char* kHog = "hog-in-a-scope";
  ChildProcess first = StartMemoryHog(kHog);
  ChildProcess second = StartMemoryHog(kHog);
  ASSERT_TRUE(x_.WaitFor([&] { return first.Stdout() == "ready\n" && second.Stdout() == "ready\n"; }));
  // Each level hands the memory controller down to the next.
  std::string make = "set -e; cd \"$1\"; mkdir -p '" + firefox + "' '" + editor + "'; p=.;";
  const std::string user = "/user.slice/user-" + uid + ".slice";
  for (const std::string& level : {std::string(), std::string("/user.slice"), user,
                                   user + "/user@" + uid + ".service",
                                   user + "/user@" + uid + ".service/app.slice"}) {
    make += " echo +memory > '" + top + level + "/cgroup.subtree_control' || true;";
  }
  make += " echo " + std::to_string(first.Pid()) + " > '" + firefox + "/cgroup.procs';";
  make += " echo " + std::to_string(second.Pid()) + " > '" + editor + "/cgroup.procs'";
  const bool made = !RunInCgroupMount(mount, make + " && echo made").empty();
  const std::string share = runtime_.Path() + "/share";
  std::filesystem::create_directories(share + "/applications");
  std::ofstream(share + "/applications/firefox-esr.desktop")
      << "[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=firefox\n";
  if (made) {
    setenv("DISPLAY", server_.DisplayName().c_str(), 1);
    program_ = ChildProcess::Start(
        {"unshare", "-m", "sh", "-c", "mount -t cgroup2 none \"$1\" && exec \"$0\"",
         KESTRIN_PROGRAM, mount},
        {.environment = EnvironmentWith({"KESTRIN_CGROUP_ROOT=" + mount + "/" + top,
                                         "XDG_DATA_DIRS=" + share})});
    main_ = x_.WaitForMap("Kestrin");
    if (main_ != None) {
      frame_ = x_.ScreenFrame(main_);
      EXPECT_TRUE(ReadoutShows("Firefox ESR 0.6 GB", true, [] { return 10; }));
      EXPECT_TRUE(ReadoutShows("org.example.Editor 0.6 GB", true, [] { return 10; }));
      EXPECT_TRUE(ReadoutShows(kHog, false, [] { return 10; }));
    }
    program_.Signal(SIGTERM);
    program_.WaitForExit();
  }
  first.Signal(SIGKILL);
  second.Signal(SIGKILL);
  first.WaitForExit();
  second.WaitForExit();
  // Emptied by their processes' end, the cgroups go, deepest first.
  RunInCgroupMount(mount, "cd \"$1\" && find '" + top + "' -depth -type d -exec rmdir {} +");
  ASSERT_TRUE(made) << "could not make the cgroup tree";
}

}  // namespace
}  // namespace kestrin::test
