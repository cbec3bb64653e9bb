// The real program's single-instance behaviour where its surroundings are unkind: no runtime
// directory, a second session on another display, a crowd of starts at once, a flooder of the
// same user, and a cleaner that takes the socket away. Each test has X servers of its own.

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/ProgramUnderTest.h"
#include "tests/reliability/SoakScale.h"
#include "tests/x11/X11TestSupport.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrin::test::TemporaryRuntimeDir;
using kestrin::test::XClient;
using kestrin::test::XvfbServer;

// How long a start may take to end once it has handed over to the running instance: the
// patience, which only a start that runs a graph of its own (and never ends) runs out of.
constexpr std::chrono::milliseconds kHandOverPatience = kPatience;

// The top-level windows with this title that are on screen.
int WindowsShown(XClient& x, const std::string& title) {
  XSync(x.Get(), False);
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x.Get(), DefaultRootWindow(x.Get()), &root, &parent, &children, &count) == 0) {
    return -1;
  }
  int shown = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x.Get(), children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && x.TextProperty(children[i], XA_WM_NAME) == title) {
      ++shown;
    }
  }
  if (children != nullptr) XFree(children);
  return shown;
}

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds patience = kPatience) {
  for (auto waited = 0ms; waited < patience; waited += 10ms) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

bool IsSocket(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

class ProgramInstance : public testing::Test {
 protected:
  // Windows come and go under the test's looks (a round's windows are gone when the next one
  // reads their map events): the errors that brings are no fault of the test's.
  void SetUp() override {
    setenv("DISPLAY", server_.DisplayName().c_str(), 1);
    previousHandler_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override { XSetErrorHandler(previousHandler_); }

  // build/kestrin, after `prefix` (a command that runs it another way) when one is given.
  static std::unique_ptr<ChildProcess> Launch(std::vector<std::string> prefix = {}) {
    prefix.push_back(KESTRIN_PROGRAM);
    return std::make_unique<ChildProcess>(StartProgram(prefix));
  }

  // The running instance: started, and its graph on screen.
  void StartFirst(std::vector<std::string> prefix = {}) {
    first_ = Launch(std::move(prefix));
    ASSERT_TRUE(first_->Started());
    ASSERT_NE(x_.WaitForMap("Kestrin"), None);
  }

  // Starts the program again: it must hand over (end with 0 and say nothing) and the running
  // instance must show its settings.
  void ExpectRelaunchOpensTheSettings(const std::string& name,
                                      std::vector<std::string> prefix = {}) {
    auto relaunch = Launch(std::move(prefix));
    ASSERT_TRUE(relaunch->Started());
    const std::optional<int> status = relaunch->WaitForExit(kHandOverPatience);
    EXPECT_TRUE(ExitedWith(status, 0)) << name << ": " << DescribeStatus(status);
    EXPECT_EQ(relaunch->Stderr(), "") << name;
    EXPECT_TRUE(WaitUntil([&] { return WindowsShown(x_, "Kestrin Settings") == 1; })) << name;
    EXPECT_EQ(WindowsShown(x_, "Kestrin"), 1) << name << ": a second graph";
  }

  // The running instance's socket, found where it is (under the runtime directory).
  std::optional<std::string> SocketPath() const {
    for (const auto& entry : fs::recursive_directory_iterator(runtime_.Path())) {
      if (entry.is_socket()) return entry.path().string();
    }
    return std::nullopt;
  }

  XErrorHandler previousHandler_ = nullptr;
  XvfbServer server_;
  TemporaryRuntimeDir runtime_;
  XClient x_{server_.DisplayName()};
  std::unique_ptr<ChildProcess> first_;
};

// --- no runtime directory ------------------------------------------------------------------

// A user of the test's own, so that /tmp/kestrin-UID is the test's alone; the program runs as it
// through setpriv with XDG_RUNTIME_DIR unset or empty, as in a root shell, su or cron.
class FallbackDirectory : public ProgramInstance {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as a user of its own";
    if (!ToolRuns("setpriv")) GTEST_SKIP() << "no setpriv";
    ProgramInstance::SetUp();
    fs::remove_all(fallback_);
  }
  void TearDown() override {
    first_.reset();
    std::error_code ignored;
    fs::remove_all(fallback_, ignored);
    fs::remove_all(fallback_ + ".elsewhere", ignored);
    fs::remove_all(fallback_ + ".config", ignored);
    ProgramInstance::TearDown();
  }

  std::vector<std::string> AsTheUser(bool unset) const {
    const std::string id = std::to_string(uid_);
    std::vector<std::string> prefix{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                    "env"};
    prefix.push_back(unset ? "-u" : "XDG_RUNTIME_DIR=");
    if (unset) prefix.push_back("XDG_RUNTIME_DIR");
    // The test's own configuration folder is root's; the user's lies beside its fallback.
    prefix.push_back("XDG_CONFIG_HOME=" + fallback_ + ".config");
    return prefix;
  }

  const uid_t uid_ = 100000000 + static_cast<uid_t>(::getpid());
  const std::string fallback_ = "/tmp/kestrin-" + std::to_string(uid_);
};

TEST_F(FallbackDirectory, WithoutXdgRuntimeDirASecondStartStillOpensTheSettings) {
  for (const bool unset : {true, false}) {
    SCOPED_TRACE(unset ? "unset" : "empty");
    StartFirst(AsTheUser(unset));
    ExpectRelaunchOpensTheSettings(unset ? "unset" : "empty", AsTheUser(unset));
    EXPECT_EQ(first_->Stderr(), "");
    struct stat status {};
    ASSERT_EQ(::lstat(fallback_.c_str(), &status), 0) << fallback_;
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, uid_);
    first_.reset();
    ASSERT_TRUE(WaitUntil([&] { return WindowsShown(x_, "Kestrin") == 0; }));
  }
}

// Something at /tmp/kestrin-UID that is not the user's private directory, as anyone can make
// the name first in /tmp, is refused and never used, in one line that names it and says what the
// user loses.
TEST_F(FallbackDirectory, AnythingElseAtTheFallbackIsRefusedInOneLine) {
  const std::string elsewhere = fallback_ + ".elsewhere";
  const struct {
    const char* what;
    std::function<void()> plant;
  } kPlants[] = {
      {"a directory of root's open to all",
       [&] {
         fs::create_directory(fallback_);
         fs::permissions(fallback_, fs::perms::all);
       }},
      {"the user's own, open to others",
       [&] {
         fs::create_directory(fallback_);
         fs::permissions(fallback_, fs::perms::owner_all | fs::perms::others_all);
         (void)!::chown(fallback_.c_str(), uid_, uid_);
       }},
      {"a link to a directory of the user's",
       [&] {
         fs::create_directory(elsewhere);
         fs::permissions(elsewhere, fs::perms::owner_all);
         (void)!::chown(elsewhere.c_str(), uid_, uid_);
         fs::create_directory_symlink(elsewhere, fallback_);
       }},
      {"a file", [&] { std::ofstream(fallback_) << "planted"; }},
  };
  for (const auto& plant : kPlants) {
    SCOPED_TRACE(plant.what);
    plant.plant();
    StartFirst(AsTheUser(true));
    // The line comes once the application runs, which may be just after its window maps.
    EXPECT_TRUE(WaitUntil([&] { return first_->Stderr().find('\n') != std::string::npos; }));
    const std::string errors = first_->Stderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind("kestrin: " + fallback_, 0), 0u) << errors;
    EXPECT_TRUE(
        errors.ends_with(": running without single-instance behaviour; the colour settings "
                         "cannot be opened by running kestrin again\n"))
        << errors;
    for (const std::string& planted : {fallback_, elsewhere}) {
      EXPECT_FALSE(fs::is_directory(planted) && !fs::is_empty(planted)) << planted << " was used";
    }
    first_.reset();
    ASSERT_TRUE(WaitUntil([&] { return WindowsShown(x_, "Kestrin") == 0; }));
    fs::remove_all(fallback_);
    fs::remove_all(elsewhere);
  }
}

// --- two sessions --------------------------------------------------------------------------

// A user with a second session on another display (a remote desktop beside the console): each
// display gets its own graph, and starting again opens the settings on the display it was
// started on. A name for the same display (another screen of it) reaches the same instance.
TEST_F(ProgramInstance, EachDisplayHasAnInstanceOfItsOwn) {
  StartFirst();
  XvfbServer other;
  XClient otherX(other.DisplayName());
  setenv("DISPLAY", other.DisplayName().c_str(), 1);
  auto second = Launch();
  ASSERT_NE(otherX.WaitForMap("Kestrin"), None) << "no graph on the second display";
  EXPECT_TRUE(second->Running());
  EXPECT_EQ(WindowsShown(x_, "Kestrin Settings"), 0) << "opened the settings on the first";

  auto relaunch = Launch();
  EXPECT_TRUE(ExitedWith(relaunch->WaitForExit(kHandOverPatience), 0));
  EXPECT_TRUE(WaitUntil([&] { return WindowsShown(otherX, "Kestrin Settings") == 1; }));
  EXPECT_EQ(WindowsShown(x_, "Kestrin Settings"), 0);

  setenv("DISPLAY", (server_.DisplayName() + ".0").c_str(), 1);
  ExpectRelaunchOpensTheSettings("same display, screen 0");
  EXPECT_EQ(WindowsShown(otherX, "Kestrin"), 1);
}

// --- crowds and floods ---------------------------------------------------------------------

void RaiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// 32 starts at once, as a desktop's autostart or an impatient user can make them: one of them
// runs the graph, every other hands over to it, and the settings open once. Under `make soak`
// the crowd comes again and again.
TEST_F(ProgramInstance, ACrowdOfThirtyTwoStartsGivesOneGraphAndOneSettingsWindow) {
  const int rounds = SoakScaled(1, 25);
  for (int round = 0; round < 2 * rounds; ++round) {
    const bool alreadyRunning = round % 2 == 1;
    SCOPED_TRACE((alreadyRunning ? "with one running, round " : "from nothing, round ") +
                 std::to_string(round / 2));
    if (alreadyRunning) StartFirst();
    std::vector<std::unique_ptr<ChildProcess>> crowd;
    for (int i = 0; i < 32; ++i) {
      crowd.push_back(Launch());
      ASSERT_TRUE(crowd.back()->Started());
    }
    // Every start but the one that runs the graph ends; that one is found as the one left.
    const std::size_t toEnd = alreadyRunning ? 32 : 31;
    std::vector<std::unique_ptr<ChildProcess>> ended;
    WaitUntil(
        [&] {
          for (auto& start : crowd) {
            if (start && start->WaitForExit(0ms)) ended.push_back(std::move(start));
          }
          return ended.size() >= toEnd;
        },
        kHandOverPatience);
    int handedOver = 0;
    for (auto& start : ended) {
      const std::optional<int> status = start->WaitForExit(0ms);
      if (ExitedWith(status, 0) && start->Stderr().empty()) {
        ++handedOver;
      } else {
        ADD_FAILURE() << DescribeStatus(status) << ": " << start->Stderr();
      }
    }
    std::unique_ptr<ChildProcess> running = std::move(first_);
    int stillRunning = 0;
    for (auto& start : crowd) {
      if (!start) continue;
      ++stillRunning;
      if (!running) running = std::move(start);
    }
    RecordProperty(alreadyRunning ? "handed_over_to_one_running" : "handed_over_from_nothing",
                   handedOver);
    EXPECT_EQ(handedOver, static_cast<int>(toEnd));
    EXPECT_EQ(stillRunning, alreadyRunning ? 0 : 1) << "starts that run a graph of their own";
    ASSERT_TRUE(running && running->Running());
    EXPECT_TRUE(WaitUntil([&] { return WindowsShown(x_, "Kestrin Settings") == 1; }));
    EXPECT_EQ(WindowsShown(x_, "Kestrin"), 1);
    EXPECT_EQ(WindowsShown(x_, "Kestrin Settings"), 1);
    running.reset();
    ASSERT_TRUE(WaitUntil([&] { return WindowsShown(x_, "Kestrin") == 0; }));
  }
}

// A process of the same user that connects as fast as it can and never speaks, holding a
// thousand connections open: a real start still reaches the running instance, every time.
TEST_F(ProgramInstance, AFlooderOfTheSameUserDoesNotMakeARelaunchFail) {
  StartFirst();
  const std::optional<std::string> socketPath = SocketPath();
  ASSERT_TRUE(socketPath.has_value());
  RaiseDescriptorLimit();
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  std::thread flooder([&] {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath->c_str(), sizeof address.sun_path - 1);
    std::deque<int> held;
    while (!stop.load()) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd >= 0 &&
          connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        held.push_back(fd);
        ++connections;
      } else if (fd >= 0) {
        close(fd);
      }
      if (held.size() > 1000 || (fd < 0 && !held.empty())) {
        close(held.front());
        held.pop_front();
      }
    }
    for (int fd : held) close(fd);
  });
  // The flood is under way before the first relaunch.
  EXPECT_TRUE(WaitUntil([&] { return connections.load() > 2000; }));
  const int relaunches = SoakScaled(5, 100);
  for (int i = 0; i < relaunches; ++i) {
    ExpectRelaunchOpensTheSettings("relaunch " + std::to_string(i));
  }
  stop = true;
  flooder.join();
  RecordProperty("flood_connections", connections.load());
  EXPECT_TRUE(first_->Running());
}

// --- a relaunch racing the rendezvous' re-creation ----------------------------------------

// The rendezvous taken away (its folder, or the whole runtime directory) and the program started
// again at once, a few times over: the start may find the directory before the running instance
// has made it again, and take the claim.
// However each race went, afterwards the graph that ran first is the one that runs, every other
// start handed over to it, and a relaunch opens its settings.
TEST_F(ProgramInstance, ARelaunchRacingTheRendezvousLeavesOneGraphThatARelaunchReaches) {
  StartFirst();
  std::vector<std::unique_ptr<ChildProcess>> starts;
  starts.push_back(std::move(first_));
  const auto graphsRunning = [&] {
    return std::count_if(starts.begin(), starts.end(),
                         [](const std::unique_ptr<ChildProcess>& start) { return start->Running(); });
  };
  for (int round = 0; round < 4; ++round) {
    if (round % 2 == 0) {
      fs::remove_all(runtime_.Path() + "/kestrin");
    } else {  // the whole runtime directory, made again at once as a login manager would
      fs::remove_all(runtime_.Path());
      ASSERT_EQ(::mkdir(runtime_.Path().c_str(), 0700), 0);
    }
    starts.push_back(Launch());
    ASSERT_TRUE(WaitUntil([&] { return graphsRunning() == 1; }, kHandOverPatience))
        << "round " << round << ": " << graphsRunning() << " graphs run";
  }
  ASSERT_TRUE(starts.front()->Running())
      << "the first graph gave way: " << starts.front()->Stderr();
  for (std::size_t later = 1; later < starts.size(); ++later) {
    const std::optional<int> status = starts[later]->WaitForExit(0ms);
    EXPECT_TRUE(ExitedWith(status, 0)) << "start " << later << ": " << DescribeStatus(status);
    EXPECT_EQ(starts[later]->Stderr(), "") << "start " << later;
  }
  first_ = std::move(starts.front());
  ASSERT_TRUE(WaitUntil([&] { return WindowsShown(x_, "Kestrin") == 1; }));
  ExpectRelaunchOpensTheSettings("after the races");
}

// The same race once, looked at closely: whichever of the two notices the other first, the graph
// that ran first (the same process) is the one that stays, with its history and settings, and the
// start hands it its request and ends as any relaunch does.
struct RendezvousRemoval {
  const char* name;
  std::function<void(const std::string& runtime)> remove;
};

void PrintTo(const RendezvousRemoval& removal, std::ostream* out) { *out << removal.name; }

class RendezvousRaced : public ProgramInstance,
                        public testing::WithParamInterface<RendezvousRemoval> {};

TEST_P(RendezvousRaced, TheGraphThatRanFirstStaysAndTheRelaunchOpensItsSettings) {
  StartFirst();
  GetParam().remove(runtime_.Path());
  auto relaunch = Launch();
  ASSERT_TRUE(relaunch->Started());
  // One of the two gives way and ends; the patience runs out only when neither does.
  ASSERT_TRUE(WaitUntil([&] { return relaunch->WaitForExit(0ms) || !first_->Running(); },
                        kHandOverPatience));
  ASSERT_TRUE(first_->Running()) << "the first graph ended: " << first_->Stderr();
  const std::optional<int> status = relaunch->WaitForExit(kHandOverPatience);
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ": " << relaunch->Stderr();
  EXPECT_EQ(relaunch->Stderr(), "");
  EXPECT_TRUE(WaitUntil([&] { return WindowsShown(x_, "Kestrin Settings") == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return WindowsShown(x_, "Kestrin") == 1; }));
  ExpectRelaunchOpensTheSettings("once more");
  EXPECT_TRUE(first_->Running());
  EXPECT_EQ(first_->Stderr(), "");
}

const RendezvousRemoval kRemovals[] = {
    {"ItsFolder", [](const std::string& runtime) { fs::remove_all(runtime + "/kestrin"); }},
    // Made again at once, as a login manager would.
    {"TheWholeRuntimeDirectory",
     [](const std::string& runtime) {
       fs::remove_all(runtime);
       fs::create_directory(runtime);
       fs::permissions(runtime, fs::perms::owner_all);
     }},
};

INSTANTIATE_TEST_SUITE_P(Removals, RendezvousRaced, testing::ValuesIn(kRemovals),
                         [](const testing::TestParamInfo<RendezvousRemoval>& info) {
                           return info.param.name;
                         });

// --- a cleaner of the runtime directory ----------------------------------------------------

struct Cleaning {
  const char* name;
  // Takes the running instance's socket away (path: the socket; runtime: the runtime directory).
  std::function<void(const std::string& socket, const std::string& runtime)> clean;
};

void PrintTo(const Cleaning& cleaning, std::ostream* out) { *out << cleaning.name; }

class SocketCleaned : public ProgramInstance, public testing::WithParamInterface<Cleaning> {};

// Whatever took it away, the running instance notices and listens again under its name, so a
// later start still opens the settings instead of a second graph.
TEST_P(SocketCleaned, TheRunningInstanceBindsAgain) {
  StartFirst();
  const std::optional<std::string> socketPath = SocketPath();
  ASSERT_TRUE(socketPath.has_value());
  GetParam().clean(*socketPath, runtime_.Path());
  EXPECT_TRUE(WaitUntil([&] { return IsSocket(*socketPath); }))
      << "no socket at " << *socketPath << " again";
  ExpectRelaunchOpensTheSettings("after the cleaning");
  ExpectRelaunchOpensTheSettings("once more");
  EXPECT_EQ(first_->Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cleanings, SocketCleaned,
    testing::Values(Cleaning{"SocketRemoved", [](const std::string& socket,
                                                 const std::string&) { fs::remove(socket); }},
                    Cleaning{"SocketReplacedByADirectory",
                             [](const std::string& socket, const std::string&) {
                               fs::remove(socket);
                               fs::create_directory(socket);
                             }},
                    Cleaning{"SocketReplacedByAFile",
                             [](const std::string& socket, const std::string&) {
                               const std::string other = socket + ".new";
                               std::ofstream(other) << "planted";
                               fs::rename(other, socket);
                             }},
                    Cleaning{"RuntimeDirectoryEmptied",
                             [](const std::string&, const std::string& runtime) {
                               for (const auto& entry : fs::directory_iterator(runtime)) {
                                 std::error_code ignored;
                                 fs::remove_all(entry.path(), ignored);
                               }
                             }}),
    [](const testing::TestParamInfo<Cleaning>& info) { return info.param.name; });

}  // namespace
}  // namespace reliability
