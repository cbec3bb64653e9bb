// The real program where its own process runs short or other clients turn on it, each test on
// an X server of its own: the settings failing to open under a thread, descriptor or memory
// limit, its windows killed or destroyed by another client, quit signals in every state
// (a stopped X server among them), and starting under tight limits.
//
// Limits on threads only bind an unprivileged user, so a test run as root runs the program as a
// user of the test's own (through setpriv) and lowers its limits through a prlimit of that user
// too. No other process has that user: a process limit counts the program's processes and
// threads alone, whatever else runs at the same time (as "nobody" it counted those of every
// test and service running as nobody).

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/ProgramUnderTest.h"
#include "tests/reliability/SoakScale.h"
#include "tests/x11/X11TestSupport.h"

namespace reliability {
namespace {

using namespace std::chrono_literals;
using kestrin::test::TemporaryRuntimeDir;
using kestrin::test::XClient;
using kestrin::test::XvfbServer;

#if defined(KESTRIN_SANITIZED)
constexpr bool kSanitizedProgram = true;
#else
constexpr bool kSanitizedProgram = false;
#endif

// Errors about windows already gone (a program that ended under the test) fail the test by its
// expectations, not by Xlib's default handler ending the test program.
class IgnoredXErrors {
 public:
  IgnoredXErrors() : previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
  ~IgnoredXErrors() { XSetErrorHandler(previous_); }
  IgnoredXErrors(const IgnoredXErrors&) = delete;
  IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

 private:
  XErrorHandler previous_;
};

int LineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class ProgramHardship : public testing::Test {
 protected:
  void SetUp() override {
    setenv("DISPLAY", server_->DisplayName().c_str(), 1);
    ignoredErrors_ = std::make_unique<IgnoredXErrors>();
    if (AsUserOfItsOwn()) {
      ASSERT_EQ(chown(runtime_.Path().c_str(), ProgramUid(), ProgramUid()), 0);
    }
  }

  static bool AsUserOfItsOwn() { return geteuid() == 0; }

  // A new one for each test, in no account: no other process has it, not even one left by an
  // earlier test (the font's search of a program that ended lives on briefly as an orphan).
  // Unique across test processes by the pid, and apart from the e2e tests' 100000000 + pid.
  static uid_t NextProgramUid() {
    static uid_t tests = 0;
    return 200000000 + (static_cast<uid_t>(getpid()) << 8) + (tests++ & 0xFF);
  }

  uid_t ProgramUid() const { return programUid_; }

  // argv run as the program's user: one of the test's own under a root test, the test's user
  // otherwise.
  std::vector<std::string> AsProgramUser(std::vector<std::string> argv) const {
    if (!AsUserOfItsOwn()) return argv;
    const std::string id = std::to_string(ProgramUid());
    std::vector<std::string> wrapped{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                     "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
  }

  // The program started, its window mapped and drawn: its labels, and so the font's search,
  // with it.
  void Start(std::vector<std::string> argv = {KESTRIN_PROGRAM},
             std::vector<std::string> environment = {}) {
    program_ = ChildProcess::Start(
        AsProgramUser(std::move(argv)),
        {.environment = std::move(environment), .errors = kestrin::test::Stream::kCaptured});
    ASSERT_TRUE(program_.Started());
    main_ = x_->WaitForMap("Kestrin");
    ASSERT_NE(main_, None);
    ASSERT_TRUE(x_->WaitFor([&] { return MainPixels()[0] == 0x00FFCB00; })) << "no strip drawn";
  }

  // A second start, which asks the running program for its settings and ends with 0.
  void Relaunch() {
    ChildProcess relaunch = StartProgram(AsProgramUser({KESTRIN_PROGRAM}));
    ASSERT_TRUE(relaunch.Started());
    const std::optional<int> status = relaunch.WaitForExit();
    ASSERT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ": " << relaunch.Stderr();
  }

  Window OpenSettings() {
    Relaunch();
    return x_->WaitForMap("Kestrin Settings");
  }

  std::vector<uint32> MainPixels() const {
    return x_->ReadPixels(main_, main_window::kContentWidth, main_window::kHeight);
  }

  // The graph moves on by a few pulses, all of it repainted; false at once when the program has
  // ended. A picture that no scroll explains (taken while an exposed part was still being
  // repainted) is started from again; one that stays unexplained fails by the patience.
  bool ScrollsOn() {
    auto earlier = MainPixels();
    bool moved = false;
    x_->WaitFor([&] {
      auto now = MainPixels();
      const std::optional<int> by = ScrolledBy(earlier, now);
      moved = by && *by >= 3;
      if (!by) earlier = std::move(now);
      return moved || !program_.Running();
    });
    return moved;
  }

  bool Shows(Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x_->Get(), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }

  int SocketsLeft() const {
    int sockets = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime_.Path())) {
      sockets += entry.is_socket() ? 1 : 0;
    }
    return sockets;
  }

  const uid_t programUid_ = NextProgramUid();
  std::unique_ptr<XvfbServer> server_ = std::make_unique<XvfbServer>(XvfbServer::Options{});
  TemporaryRuntimeDir runtime_;
  std::unique_ptr<XClient> x_ = std::make_unique<XClient>(server_->DisplayName());
  ChildProcess program_;
  Window main_ = None;
  std::unique_ptr<IgnoredXErrors> ignoredErrors_;
};

// --- the settings under the running program's own limits ----------------------------------------

// The lowest descriptor limit under which the process can open exactly `left` more descriptors.
rlim_t DescriptorLimitLeaving(pid_t pid, int left) {
  std::set<int> open;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    open.insert(std::stoi(entry.path().filename().string()));
  }
  int limit = 0;
  for (int free = 0; free < left; ++limit) free += open.count(limit) == 0 ? 1 : 0;
  while (open.count(limit) != 0) ++limit;
  return static_cast<rlim_t>(limit);
}

rlim_t AddressSpaceLeavingAMegabyte(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return (std::stoull(line.substr(7)) + 1024) * 1024;
  }
  return 0;
}

// A soft limit as /proc/PID/limits gives it ("unlimited" or a number): readable without the
// right to change it.
std::string SoftLimit(pid_t pid, const std::string& line) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string text;
  while (std::getline(limits, text)) {
    if (text.rfind(line, 0) != 0) continue;
    std::istringstream fields(text.substr(line.size()));
    std::string soft;
    fields >> soft;
    return soft;
  }
  return "";
}

struct RunningShort {
  const char* name;
  int resource;
  const char* limitsLine;  // its row in /proc/PID/limits
  // The soft limit that leaves the running program (almost) nothing of the resource.
  std::function<rlim_t(pid_t)> tightLimit;
  const char* reasonSays;
  // Known before the relaunch is answered (descriptors are counted): the start is told, and
  // says so itself with status 1 rather than run a graph beside the first.
  bool starterTold = false;
};

void PrintTo(const RunningShort& shortage, std::ostream* out) { *out << shortage.name; }

class SettingsUnderLimits : public ProgramHardship,
                            public testing::WithParamInterface<RunningShort> {
 protected:
  // Sets the running program's soft limit; as its own user, since only that may lower it here.
  void SetSoftLimit(int resource, rlim_t soft) {
    SetSoftLimit(resource, soft == RLIM_INFINITY ? "unlimited" : std::to_string(soft));
  }
  void SetSoftLimit(int resource, const std::string& soft) {
    if (!AsUserOfItsOwn()) {
      rlimit limit{};
      ASSERT_EQ(prlimit(program_.Pid(), static_cast<__rlimit_resource>(resource), nullptr, &limit),
                0);
      limit.rlim_cur = soft == "unlimited" ? RLIM_INFINITY : std::stoull(soft);
      ASSERT_EQ(prlimit(program_.Pid(), static_cast<__rlimit_resource>(resource), &limit, nullptr),
                0);
      return;
    }
    const char* option = resource == RLIMIT_AS       ? "--as="
                         : resource == RLIMIT_NOFILE ? "--nofile="
                                                     : "--nproc=";
    ChildProcess prlimitRun = StartProgram(
        AsProgramUser({"prlimit", "--pid", std::to_string(program_.Pid()), option + soft + ":"}));
    const std::optional<int> status = prlimitRun.WaitForExit();
    ASSERT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ": " << prlimitRun.Stderr();
  }
};

// A start that asks for the settings while the running program has no thread, descriptor or
// address space to spare: the program says in one line that the settings could not be opened
// and why, and goes on pulsing; once the limit is lifted the next start opens them. Descriptors
// are counted before the start is answered (none left even to take its connection, or too few
// for the window): the start itself says why in one line and ends with 1, never a second graph.
TEST_P(SettingsUnderLimits, FailToOpenInOneLineAndOpenOnTheNextStart) {
  const RunningShort& shortage = GetParam();
  if (kSanitizedProgram && shortage.resource != RLIMIT_NPROC) {
    // The shadow memory leaves no address space limit to test, and the runtime checks memory
    // through a pipe of its own: without descriptors it reports objects it cannot read as bad.
    GTEST_SKIP() << "a sanitizer's runtime needs the address space and descriptors taken away";
  }
  Start();
  const std::string original = SoftLimit(program_.Pid(), shortage.limitsLine);
  ASSERT_FALSE(original.empty());
  SetSoftLimit(shortage.resource, shortage.tightLimit(program_.Pid()));

  if (shortage.starterTold) {
    ChildProcess relaunch = StartProgram(AsProgramUser({KESTRIN_PROGRAM}));
    ASSERT_TRUE(relaunch.Started());
    const std::optional<int> status = relaunch.WaitForExit();
    const std::string said = relaunch.Stderr();
    EXPECT_TRUE(ExitedWith(status, 1)) << DescribeStatus(status) << ": " << said;
    EXPECT_EQ(LineCount(said), 1) << said;
    EXPECT_NE(said.find(shortage.reasonSays), std::string::npos) << said;
    EXPECT_EQ(program_.Stderr(), "");
    RecordProperty("said", said);
  } else {
    Relaunch();
    ASSERT_TRUE(x_->WaitFor([&] { return !program_.Stderr().empty() || !program_.Running(); }));
    const std::string said = program_.Stderr();
    EXPECT_EQ(LineCount(said), 1) << said;
    EXPECT_NE(said.find("cannot open the colour settings: "), std::string::npos) << said;
    EXPECT_NE(said.find(shortage.reasonSays), std::string::npos) << said;
    RecordProperty("said", said);
  }
  EXPECT_TRUE(program_.Running()) << DescribeStatus(program_.WaitForExit(0ms));
  EXPECT_TRUE(ScrollsOn()) << "the graph stopped";

  SetSoftLimit(shortage.resource, original);
  EXPECT_NE(OpenSettings(), None) << program_.Stderr();
  EXPECT_TRUE(program_.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Shortages, SettingsUnderLimits,
    testing::Values(RunningShort{"Threads", RLIMIT_NPROC, "Max processes",
                                 [](pid_t) { return rlim_t(1); }, "cannot start the thread"},
                    RunningShort{"OneDescriptor", RLIMIT_NOFILE, "Max open files",
                                 [](pid_t pid) { return DescriptorLimitLeaving(pid, 1); },
                                 "too few file descriptors", true},
                    RunningShort{"NoDescriptor", RLIMIT_NOFILE, "Max open files",
                                 [](pid_t pid) { return DescriptorLimitLeaving(pid, 0); },
                                 "too few file descriptors", true},
                    RunningShort{"AddressSpace", RLIMIT_AS, "Max address space",
                                 AddressSpaceLeavingAMegabyte, "Kestrin Settings"}),
    [](const testing::TestParamInfo<RunningShort>& info) { return info.param.name; });

// Settings that were put away are shown again, which takes no descriptor: a start is served
// while the running program has too few left to make a window, and the settings come back.
TEST_F(SettingsUnderLimits, SettingsPutAwayComeBackWithTooFewDescriptorsForAWindow) {
  if (kSanitizedProgram) GTEST_SKIP() << "a sanitizer's runtime needs the descriptors taken away";
  Start();
  const Window settings = OpenSettings();
  ASSERT_NE(settings, None);
  x_->SendDeleteWindow(settings);
  ASSERT_TRUE(x_->WaitFor([&] { return !Shows(settings); })) << "the settings were not put away";
  SetSoftLimit(RLIMIT_NOFILE, DescriptorLimitLeaving(program_.Pid(), 1));
  Relaunch();
  EXPECT_TRUE(x_->WaitFor([&] { return Shows(settings); })) << program_.Stderr();
  EXPECT_EQ(program_.Stderr(), "");
  EXPECT_TRUE(ScrollsOn()) << "the graph stopped";
}

// --- windows that other clients kill or destroy -------------------------------------------------

struct Attack {
  const char* name;
  bool onMain;                                // the graph's window, else the settings'
  std::function<void(Display*, Window)> do_;  // what the other client does to it
};

void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

class WindowsAttacked : public ProgramHardship, public testing::WithParamInterface<Attack> {};

// The settings window goes alone, whether its window was destroyed or its connection killed,
// and the next start opens it again. The graph's window destroyed quits as closing it does;
// its connection killed ends the program with one line and status 1.
TEST_P(WindowsAttacked, EndOnlyWhatWasHit) {
  const Attack& attack = GetParam();
  Start();
  const Window settings = OpenSettings();
  ASSERT_NE(settings, None);
  attack.do_(x_->Get(), attack.onMain ? main_ : settings);
  XSync(x_->Get(), False);

  if (attack.onMain) {
    const std::optional<int> status = program_.WaitForExit();
    const std::string said = program_.Stderr();
    if (std::string(attack.name).find("Killed") != std::string::npos) {
      EXPECT_TRUE(ExitedWith(status, 1)) << DescribeStatus(status);
      EXPECT_EQ(LineCount(said), 1) << said;
    } else {
      EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ": " << said;
      EXPECT_EQ(SocketsLeft(), 0);
      EXPECT_FALSE(Shows(settings)) << "the settings window outlived the program";
    }
    return;
  }
  // Under `make soak` the settings are hit and opened again many times, which also shows that
  // nothing of a window that went is kept.
  Window hit = settings;
  for (int round = SoakScaled(1, 100); round > 0; --round) {
    ASSERT_TRUE(x_->WaitFor([&] { return !Shows(hit); }));
    ASSERT_TRUE(program_.Running()) << DescribeStatus(program_.WaitForExit(0ms));
    EXPECT_TRUE(ScrollsOn()) << "the graph stopped";
    const Window again = OpenSettings();
    ASSERT_NE(again, None);
    if (round > 1) {
      attack.do_(x_->Get(), again);
      XSync(x_->Get(), False);
    }
    hit = again;
  }
  // Neither the program nor Xlib (about requests on the dead connection) says anything: the
  // settings going is no news for the journal.
  EXPECT_EQ(program_.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Clients, WindowsAttacked,
    testing::Values(
        Attack{"SettingsDestroyed", false, [](Display* x, Window w) { XDestroyWindow(x, w); }},
        Attack{"SettingsKilled", false, [](Display* x, Window w) { XKillClient(x, w); }},
        Attack{"MainDestroyed", true, [](Display* x, Window w) { XDestroyWindow(x, w); }},
        Attack{"MainKilled", true, [](Display* x, Window w) { XKillClient(x, w); }}),
    [](const testing::TestParamInfo<Attack>& info) { return info.param.name; });

// --- quit signals -------------------------------------------------------------------------------

enum class When { Running, ServerStoppedWhileRunning, ServerStoppedAtStart };

struct SignalCase {
  int signal;
  When when;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << sigabbrev_np(c.signal) << "/" << static_cast<int>(c.when);
}

class QuitSignalsEverywhere : public ProgramHardship,
                              public testing::WithParamInterface<SignalCase> {
 protected:
  void TearDown() override {
    if (stopped_) kill(server_->Pid(), SIGCONT);
  }

  void StopServer() {
    ASSERT_EQ(kill(server_->Pid(), SIGSTOP), 0);
    stopped_ = true;
  }

  // The program has a socket open: the connection to the stopped server it waits on.
  bool HasASocket() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(program_.Pid()) + "/fd", ignored)) {
      std::error_code error;
      const auto target = std::filesystem::read_symlink(entry.path(), error);
      if (!error && target.string().rfind("socket:", 0) == 0) return true;
    }
    return false;
  }

  bool stopped_ = false;
};

// SIGINT, SIGTERM and SIGHUP end the program with status 0 and its endpoint removed, also while
// its X server is stopped (window threads stuck in Xlib, or start-up stuck connecting). How
// long it took is reported; the patience only catches a program that never ends.
TEST_P(QuitSignalsEverywhere, EndWithZeroAndTheEndpointRemoved) {
  const SignalCase& c = GetParam();
  if (c.when == When::ServerStoppedAtStart) {
    x_.reset();  // the test's own connection would wait on the stopped server as well
    StopServer();
    program_ = StartProgram(AsProgramUser({KESTRIN_PROGRAM}));
    for (int waited = 0; waited < kPatienceMs && !HasASocket(); waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(HasASocket()) << "the program never connected";
  } else {
    Start();
    ASSERT_NE(OpenSettings(), None);
    if (c.when == When::ServerStoppedWhileRunning) {
      x_.reset();  // the test's own connection would wait on the stopped server as well
      StopServer();
    }
  }
  const auto start = std::chrono::steady_clock::now();
  program_.Signal(c.signal);
  const std::optional<int> status = program_.WaitForExit();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  RecordProperty("seconds_to_end", std::to_string(took.count()));
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ": " << program_.Stderr();
  EXPECT_EQ(SocketsLeft(), 0);
}

std::string SignalCaseName(const testing::TestParamInfo<SignalCase>& info) {
  static const char* const kWhen[] = {"Running", "ServerStopped", "ServerStoppedAtStart"};
  return std::string(sigabbrev_np(info.param.signal)) + kWhen[static_cast<int>(info.param.when)];
}

INSTANTIATE_TEST_SUITE_P(States, QuitSignalsEverywhere,
                         testing::Values(SignalCase{SIGHUP, When::Running},
                                         SignalCase{SIGTERM, When::ServerStoppedWhileRunning},
                                         SignalCase{SIGINT, When::ServerStoppedWhileRunning},
                                         SignalCase{SIGHUP, When::ServerStoppedWhileRunning},
                                         SignalCase{SIGTERM, When::ServerStoppedAtStart},
                                         SignalCase{SIGINT, When::ServerStoppedAtStart}),
                         SignalCaseName);

// A peer that went away (here the signal itself) does not kill the program.
TEST_F(ProgramHardship, SigpipeIsNoReasonToEnd) {
  Start();
  program_.Signal(SIGPIPE);
  EXPECT_TRUE(ScrollsOn()) << DescribeStatus(program_.WaitForExit(0ms));
  EXPECT_TRUE(program_.Running());
}

// --- starting under tight limits ----------------------------------------------------------------

struct StartLimit {
  std::string name;
  std::string prlimitOption;  // for prlimit(1): --nofile=5 and the like
  bool mustRun = false;       // the limit leaves all a start needs: saying why is a failure too
  int scale = 0;              // KESTRIN_SCALE for the start; 0 for none
};

bool LimitsProcesses(const std::string& prlimitOption) {
  return prlimitOption.rfind("--nproc=", 0) == 0;
}

void PrintTo(const StartLimit& limit, std::ostream* out) { *out << limit.name; }

class StartUnderLimits : public ProgramHardship, public testing::WithParamInterface<StartLimit> {};

// Either the program runs (its window maps, and SIGTERM ends it with 0), or it prints one line
// naming what ran out and ends with 1: no abort, no core, no false "cannot open display".
TEST_P(StartUnderLimits, RunOrSayWhatRanOutInOneLine) {
  const StartLimit& limit = GetParam();
  if (kSanitizedProgram) {
    // Its shadow memory and deeper frames outgrow these limits, and it checks memory through a
    // pipe of its own: without descriptors it reports objects it cannot read as bad.
    GTEST_SKIP() << "a sanitizer's runtime needs more than the limit leaves";
  }
  if (LimitsProcesses(limit.prlimitOption) && !AsUserOfItsOwn()) {
    GTEST_SKIP() << "needs root to run the program as a user of its own: the limit counts every "
                    "process of the test's user";
  }
  std::vector<std::string> argv{"prlimit", "--core=0", limit.prlimitOption};
  if (limit.scale != 0) {
    argv.insert(argv.end(), {"env", "KESTRIN_SCALE=" + std::to_string(limit.scale)});
  }
  argv.push_back(KESTRIN_PROGRAM);
  ChildProcess run = StartProgram(AsProgramUser(argv));
  ASSERT_TRUE(run.Started());
  std::optional<int> status;
  bool mapped = false;
  for (int waited = 0; waited < kPatienceMs && !status && !mapped; waited += 20) {
    status = run.WaitForExit(20ms);
    while (!mapped && XPending(x_->Get()) > 0) {
      XEvent event;
      XNextEvent(x_->Get(), &event);
      mapped =
          event.type == MapNotify && x_->TextProperty(event.xmap.window, XA_WM_NAME) == "Kestrin";
    }
  }
  const std::string said = run.Stderr();
  if (mapped && !status) {
    run.Signal(SIGTERM);
    status = run.WaitForExit();
    EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ": " << said;
    RecordProperty("outcome", "runs");
    return;
  }
  RecordProperty("outcome", said);
  EXPECT_FALSE(limit.mustRun) << "did not run: " << DescribeStatus(status) << ": " << said;
  EXPECT_TRUE(ExitedWith(status, 1)) << DescribeStatus(status) << ": " << said;
  EXPECT_EQ(LineCount(said), 1) << said;
  EXPECT_EQ(said.find("cannot open display"), std::string::npos) << said;
}

std::vector<StartLimit> StartLimits() {
  std::vector<StartLimit> limits;
  for (int n = 5; n <= 16; ++n) {
    limits.push_back({"Descriptors" + std::to_string(n), "--nofile=" + std::to_string(n)});
  }
  for (int megabytes : {15, 16, 17}) {
    limits.push_back({"AddressSpace" + std::to_string(megabytes) + "MB",
                      "--as=" + std::to_string(megabytes << 20)});
  }
  // At scale 3 the window's pixels take nine times the room. Around the least a start there
  // runs under, what runs out first past the up-front check may be the room to unwind an
  // exception in, which aborts.
  for (int megabytes = 19; megabytes <= 24; ++megabytes) {
    limits.push_back({"Scale3AddressSpace" + std::to_string(megabytes) + "MB",
                      "--as=" + std::to_string(megabytes << 20), false, 3});
  }
  limits.push_back({"Stack64KB", "--stack=65536"});
  // One process: not even the font's search can have one of its own. Two: the program and its
  // window's thread, which must not be kept from starting by the font's search.
  limits.push_back({"Processes1", "--nproc=1"});
  limits.push_back({"Processes2", "--nproc=2", true});
  return limits;
}

INSTANTIATE_TEST_SUITE_P(Limits, StartUnderLimits, testing::ValuesIn(StartLimits()),
                         [](const testing::TestParamInfo<StartLimit>& info) {
                           return info.param.name;
                         });

// --- the font's search without a writable font cache -------------------------------------------

// A font folder fontconfig has no cache for, with the only caches it may write in a home that is
// not there (HOME=/nonexistent and no XDG_CACHE_HOME, as a package build runs its tests): it
// cannot keep what it scanned, and says so on stderr.
constexpr const char* kUncachedFontsConf = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <cachedir>~/.fontconfig</cachedir>
</fontconfig>
)";

struct FontSearchPlace {
  const char* name;
  const char* prlimitOption;  // what puts the search there; nullptr for none
  bool runs;                  // else it says in one line what ran out
};

void PrintTo(const FontSearchPlace& place, std::ostream* out) { *out << place.name; }

class FontsWithoutACache : public ProgramHardship,
                           public testing::WithParamInterface<FontSearchPlace> {};

// Wherever the font is looked for (a process of its own, a thread of the program's with a stack
// big enough, the program itself), nothing fontconfig says reaches stderr: the program runs and
// says nothing, or says only its own line.
TEST_P(FontsWithoutACache, FontconfigSaysNothing) {
  const FontSearchPlace& place = GetParam();
  if (kSanitizedProgram && place.prlimitOption != nullptr) {
    GTEST_SKIP() << "a sanitizer's runtime needs more than the limit leaves";
  }
  if (place.prlimitOption != nullptr && LimitsProcesses(place.prlimitOption) && !AsUserOfItsOwn()) {
    GTEST_SKIP() << "needs root to run the program as a user of its own: the limit counts every "
                    "process of the test's user";
  }
  const std::string conf = runtime_.Path() + "/fonts.conf";
  std::ofstream(conf) << kUncachedFontsConf;
  ASSERT_EQ(chmod(conf.c_str(), 0644), 0);
  std::vector<std::string> argv{KESTRIN_PROGRAM};
  if (place.prlimitOption != nullptr) argv = {"prlimit", "--core=0", place.prlimitOption, argv[0]};
  const std::vector<std::string> environment = kestrin::test::EnvironmentWith(
      {"HOME=/nonexistent", "FONTCONFIG_FILE=" + conf}, {"XDG_CACHE_HOME"});

  if (place.runs) {
    Start(argv, environment);
    program_.Signal(SIGTERM);
    const std::optional<int> status = program_.WaitForExit();
    EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status);
    EXPECT_EQ(program_.Stderr(), "");
  } else {
    program_ = ChildProcess::Start(
        AsProgramUser(argv),
        {.environment = environment, .errors = kestrin::test::Stream::kCaptured});
    const std::optional<int> status = program_.WaitForExit();
    EXPECT_TRUE(ExitedWith(status, 1)) << DescribeStatus(status);
    EXPECT_EQ(LineCount(program_.Stderr()), 1) << program_.Stderr();
    EXPECT_EQ(program_.Stderr().find("Fontconfig"), std::string::npos) << program_.Stderr();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, FontsWithoutACache,
    testing::Values(FontSearchPlace{"ItsOwnProcess", nullptr, true},
                    // fontconfig's recursion needs more stack than the limit leaves the main thread
                    FontSearchPlace{"AThreadWithRoom", "--stack=65536", true},
                    // No process for it: looked for in the program, which then cannot start its
                    // window's thread either
                    FontSearchPlace{"TheProgram", "--nproc=1", false}),
    [](const testing::TestParamInfo<FontSearchPlace>& info) { return info.param.name; });

}  // namespace
}  // namespace reliability
