// The real program under what a desktop throws at it, each test on an X server of its own: its
// first frame (whole, labels and all), the server going away, its window hidden or covered and
// shown again, a flood of bad connections to its single-instance endpoint, another client
// flooding its window with exposures, and a run under valgrind's memcheck.

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/ProgramUnderTest.h"
#include "tests/reliability/SoakScale.h"
#include "tests/x11/X11TestSupport.h"

namespace reliability {
namespace {

using kestrin::test::SharedMemorySegmentsOf;
using kestrin::test::TemporaryRuntimeDir;
using kestrin::test::XClient;
using kestrin::test::XvfbServer;

constexpr uint32 kStripColor = 0x00FFCB00;

class ProgramFaults : public testing::Test {
 protected:
  void SetUp() override { setenv("DISPLAY", server_->DisplayName().c_str(), 1); }

  std::string ScratchFile(const std::string& name) const { return runtime_.Path() + "/" + name; }

  // Starts the program (argv empty: build/kestrin alone) and waits for its main window.
  void Start(std::vector<std::string> argv = {}) {
    argv.push_back(KESTRIN_PROGRAM);
    program_ = StartProgram(argv);
    ASSERT_TRUE(program_.Started());
    main_ = x_->WaitForMap("Kestrin");
    ASSERT_NE(main_, None);
    ASSERT_TRUE(x_->WaitFor([&] { return MainPixels()[0] == kStripColor; })) << "no strip drawn";
  }

  std::vector<uint32> MainPixels() const {
    return x_->ReadPixels(main_, main_window::kContentWidth, main_window::kHeight);
  }

  // Waits until the graph has moved on by at least `columns` pulses from `earlier`, with all
  // of the window repainted in between.
  bool ScrollsOnBy(const std::vector<uint32>& earlier, int columns) {
    return x_->WaitFor([&] {
      const std::optional<int> moved = ScrolledBy(earlier, MainPixels());
      return moved && *moved >= columns;
    });
  }

  std::optional<std::string> EndpointPath() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime_.Path())) {
      if (entry.is_socket()) return entry.path().string();
    }
    return std::nullopt;
  }

  std::unique_ptr<XvfbServer> server_ = std::make_unique<XvfbServer>(XvfbServer::Options{});
  TemporaryRuntimeDir runtime_;
  std::unique_ptr<XClient> x_ = std::make_unique<XClient>(server_->DisplayName());
  ChildProcess program_;
  Window main_ = None;
};

// Whether the strip (kStripWidth pixels a row), labels aside, is all drawn: what was read back
// is a whole frame.
bool StripDrawn(const std::vector<uint32>& strip) {
  using namespace main_window;
  if (strip.size() != size_t(kStripWidth * kHeight)) return false;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kStripWidth; ++x) {
      const bool inLabel =
          std::any_of(std::begin(kLabelFrames), std::end(kLabelFrames),
                      [&](const BRect& frame) { return frame.Contains(BPoint(x, y)); });
      if (!inLabel && strip[size_t(y * kStripWidth + x)] != kStripColor) return false;
    }
  }
  return true;
}

bool HasInk(const std::vector<uint32>& strip, const BRect& frame) {
  for (int y = int(frame.top); y <= int(frame.bottom); ++y) {
    for (int x = int(frame.left); x <= int(frame.right); ++x) {
      if (strip[size_t(y * main_window::kStripWidth + x)] != kStripColor) return true;
    }
  }
  return false;
}

// The window goes on the display while the labels' font may still be being looked for, but it
// is mapped only once they are written: the first frame on screen has them. The strip is read
// back from the moment the window maps as fast as the server answers, so a frame without them,
// which would last until the font came, is seen whenever it lasts longer than a read.
TEST_F(ProgramFaults, TheFirstFrameOnScreenShowsTheLabels) {
  program_ = StartProgram({KESTRIN_PROGRAM});
  ASSERT_TRUE(program_.Started());
  main_ = x_->WaitForMap("Kestrin");
  ASSERT_NE(main_, None);
  std::vector<uint32> first;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  do {
    first = x_->ReadPixels(main_, main_window::kStripWidth, main_window::kHeight);
  } while (!StripDrawn(first) && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(StripDrawn(first)) << "no frame drawn";
  for (const BRect& frame : main_window::kLabelFrames) {
    EXPECT_TRUE(HasInk(first, frame)) << "no label at row " << frame.top;
  }
}

// The server killed mid-run: the program ends with 1 and one line, the shared-memory segment of
// its window (marked for removal when it was attached) is gone with it, and so is its
// single-instance endpoint, so that the next start need not find it stale.
TEST_F(ProgramFaults, LosingTheXServerEndsWithOneAndOneLineAndNoSegmentOrEndpointLeft) {
  Start();
  const auto before = MainPixels();
  ASSERT_TRUE(ScrollsOnBy(before, 3));
  const pid_t pid = program_.Pid();
  RecordProperty("segments_while_running", SharedMemorySegmentsOf(pid));
  ASSERT_TRUE(EndpointPath()) << "no endpoint while running";

  x_.reset();  // the test's own connection would die with the server as well
  server_->Kill();
  const std::optional<int> status = program_.WaitForExit();
  EXPECT_TRUE(ExitedWith(status, 1)) << DescribeStatus(status);
  const std::string errors = program_.Stderr();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(SharedMemorySegmentsOf(pid), 0);
  EXPECT_EQ(EndpointPath(), std::nullopt);
}

struct LossOfSight {
  const char* name;
  // Takes the window (or part of it) off the screen and brings it back.
  std::function<void(Display*, Window)> hideAndShow;
};

void PrintTo(const LossOfSight& loss, std::ostream* out) { *out << loss.name; }

class ProgramRepaint : public ProgramFaults, public testing::WithParamInterface<LossOfSight> {};

// Whatever took it off the screen, the window shows again exactly what it showed before, scrolled
// on by the pulses in between: the strip, and every graph column still on screen.
TEST_P(ProgramRepaint, ShowsTheBackingStoreAgain) {
  Start();
  const auto before = MainPixels();
  ASSERT_TRUE(ScrollsOnBy(before, 2));
  const auto shown = MainPixels();
  GetParam().hideAndShow(x_->Get(), main_);
  XSync(x_->Get(), False);
  EXPECT_TRUE(ScrollsOnBy(shown, 2)) << "the window was not repainted from its backing store";
  EXPECT_TRUE(program_.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ProgramRepaint,
    testing::Values(LossOfSight{"UnmappedAndMappedAgain",
                                [](Display* x, Window window) {
                                  XUnmapWindow(x, window);
                                  XSync(x, False);
                                  XMapWindow(x, window);
                                }},
                    LossOfSight{"CoveredAndUncovered",
                                [](Display* x, Window window) {
                                  int left = 0, top = 0;
                                  Window child;
                                  XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0,
                                                        &left, &top, &child);
                                  const Window cover = XCreateSimpleWindow(
                                      x, DefaultRootWindow(x), left + 20, top + 10, 400, 100, 0, 0,
                                      WhitePixel(x, DefaultScreen(x)));
                                  XMapRaised(x, cover);
                                  XSync(x, False);
                                  XDestroyWindow(x, cover);
                                }}),
    [](const testing::TestParamInfo<LossOfSight>& info) { return info.param.name; });

// A socket connected to the endpoint, non-blocking; -1 when the endpoint would not take it.
int ConnectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// A thousand connections at once: garbage, messages far too long, clients that connect and
// close, and clients that connect and never write (kept open to the end). The graph keeps
// pulsing through it, and a real second start still opens the settings and ends with 0.
TEST_F(ProgramFaults, AFloodOfBadClientsNeitherStallsTheGraphNorBlocksARelaunch) {
  Start();
  const std::optional<std::string> endpoint = EndpointPath();
  ASSERT_TRUE(endpoint.has_value()) << "no endpoint under " << runtime_.Path();
  RaiseDescriptorLimit();

  std::mt19937 random(5);
  std::vector<int> silent;
  int connected = 0;
  const auto before = MainPixels();
  for (int i = 0; i < 1000; ++i) {
    const int fd = ConnectTo(*endpoint);
    if (fd < 0) continue;
    ++connected;
    std::vector<char> bytes;
    switch (i % 4) {
      case 0:  // garbage the size of a real request
        for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>(random()));
        break;
      case 1:  // far more than any message
        bytes.assign(65536, 'R');
        break;
      case 2: silent.push_back(fd); continue;
      default:  // connects and goes
        break;
    }
    if (!bytes.empty()) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    close(fd);
  }
  RecordProperty("connections_accepted_by_the_kernel", connected);
  EXPECT_GT(connected, 0);

  EXPECT_TRUE(ScrollsOnBy(before, 20)) << "the graph stopped pulsing";
  ChildProcess relaunch = StartProgram({KESTRIN_PROGRAM});
  ASSERT_TRUE(relaunch.Started());
  EXPECT_NE(x_->WaitForMap("Kestrin Settings"), None);
  const std::optional<int> status = relaunch.WaitForExit();
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ": " << relaunch.Stderr();
  EXPECT_TRUE(program_.Running());
  for (int fd : silent) close(fd);
  EXPECT_TRUE(ScrollsOnBy(MainPixels(), 5)) << "the graph stopped pulsing";
}

// A field of a process's /proc status file in kilobytes ("VmRSS", "VmHWM"), or -1.
long StatusKilobytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Another client sending the window synthetic exposures as fast as the server takes them, a
// thousand a request batch, from when the constructor returns until the object goes (it is
// killed by its process id then).
class ExposureFlood {
 public:
  ExposureFlood(const std::string& displayName, Window target)
      : flood_(ChildProcess::Start(
            {KESTRIN_EVENT_FLOOD, displayName, std::to_string(target), "exposures"},
            {.output = kestrin::test::Stream::kCaptured})) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (flood_.Stdout().find("flooding") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  ChildProcess flood_;
};

// Exposures coming faster than the window repaints them cost it time, never memory: a window
// whose repaints wait on a server busy with the flood would have XCB read the flood into its
// queue meanwhile, hundreds of megabytes that stay with the program after the flood. The graph
// goes on scrolling through the flood and after it.
TEST_F(ProgramFaults, AFloodOfExposuresNeitherStopsTheGraphNorGrowsItsMemory) {
  Start();
  const pid_t pid = program_.Pid();
  const long residentBefore = StatusKilobytes(pid, "VmRSS");
  const long peakBefore = StatusKilobytes(pid, "VmHWM");
  {
    const ExposureFlood first(server_->DisplayName(), main_);
    const ExposureFlood second(server_->DisplayName(), main_);
    // Fifty pulses, five seconds: long enough for a queue that keeps the flood to grow by
    // hundreds of megabytes.
    EXPECT_TRUE(ScrollsOnBy(MainPixels(), 50)) << "the graph stopped during the flood";
  }
  // The figures after are taken once it has moved on again, while what the server still held of
  // the flood comes in.
  EXPECT_TRUE(ScrollsOnBy(MainPixels(), 5)) << "the graph stopped after the flood";
  const long residentAfter = StatusKilobytes(pid, "VmRSS");
  const long peakAfter = StatusKilobytes(pid, "VmHWM");
  // The sanitizers' quarantine and shadow memory make the figures tell nothing.
#if !defined(KESTRIN_SANITIZED) && !defined(__SANITIZE_ADDRESS__)
  constexpr long kBoundKilobytes = 2048;
  EXPECT_LT(peakAfter - peakBefore, kBoundKilobytes) << "kB of peak, from " << peakBefore;
  EXPECT_LT(residentAfter - residentBefore, kBoundKilobytes) << "kB, from " << residentBefore;
#else
  (void)residentBefore, (void)peakBefore, (void)residentAfter, (void)peakAfter;
#endif
}

// A "compositor" that takes every connection on its socket and never says a word.
class MuteCompositor {
 public:
  explicit MuteCompositor(const std::string& path)
      : listener_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
    acceptor_ = std::thread([this] {
      while (!stop_.load()) {
        pollfd readable{listener_, POLLIN, 0};
        if (poll(&readable, 1, 20) <= 0) continue;
        if (const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); client >= 0) {
          clients_.push_back(client);
        }
      }
    });
  }
  ~MuteCompositor() {
    stop_.store(true);
    acceptor_.join();
    for (int client : clients_) close(client);
    close(listener_);
  }
  MuteCompositor(const MuteCompositor&) = delete;
  MuteCompositor& operator=(const MuteCompositor&) = delete;

 private:
  int listener_;
  std::atomic<bool> stop_{false};
  std::vector<int> clients_;  // the acceptor's alone until it is joined
  std::thread acceptor_;
};

// Wayland is tried first where WAYLAND_DISPLAY names a compositor; one that never answers costs
// the start about a second: chosen by the program, the graph shows on X11 after all; forced,
// the start ends with one line saying so and status 1.
TEST_F(ProgramFaults, ACompositorThatNeverAnswersIsGivenUpOn) {
  const std::string socketPath = ScratchFile("mute-wayland");
  MuteCompositor mute(socketPath);
  ChildProcess automatic = ChildProcess::Start(
      {KESTRIN_PROGRAM},
      {.environment = kestrin::test::EnvironmentWith({"WAYLAND_DISPLAY=" + socketPath},
                                                     {"KESTRIN_BACKEND"}),
       .errors = kestrin::test::Stream::kCaptured});
  ASSERT_TRUE(automatic.Started());
  EXPECT_NE(x_->WaitForMap("Kestrin"), None) << "no graph on X11";
  automatic.Signal(SIGTERM);
  std::optional<int> status = automatic.WaitForExit();
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ": " << automatic.Stderr();
  EXPECT_EQ(automatic.Stderr(), "");

  ChildProcess forced = ChildProcess::Start(
      {KESTRIN_PROGRAM},
      {.environment = kestrin::test::EnvironmentWith(
           {"WAYLAND_DISPLAY=" + socketPath, "KESTRIN_BACKEND=wayland"}),
       .errors = kestrin::test::Stream::kCaptured});
  status = forced.WaitForExit();
  const std::string said = forced.Stderr();
  EXPECT_TRUE(ExitedWith(status, 1)) << DescribeStatus(status) << ": " << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("did not answer"), std::string::npos) << said;
}

#if defined(KESTRIN_SANITIZED)
constexpr bool kSanitizedProgram = true;
#else
constexpr bool kSanitizedProgram = false;
#endif

// The program as a user runs it, under memcheck: pulsing, opening the settings on a second
// start, and quitting on SIGTERM, without an invalid access or a definite leak. Each of those
// paths has run once the graph has moved on a few columns after the settings opened, which is
// all the normal suite waits for; `make soak` keeps it running for ten minutes besides.
TEST_F(ProgramFaults, RunsCleanUnderMemcheck) {
  if (kSanitizedProgram) GTEST_SKIP() << "a sanitized build does not run under valgrind";
  if (!ToolRuns("valgrind")) GTEST_SKIP() << "no valgrind";
  const std::string log = ScratchFile("memcheck.log");
  Start({"valgrind", "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=definite",
         "--errors-for-leak-kinds=definite", "--log-file=" + log});
  ChildProcess relaunch = StartProgram({KESTRIN_PROGRAM});
  EXPECT_NE(x_->WaitForMap("Kestrin Settings"), None);
  EXPECT_TRUE(ExitedWith(relaunch.WaitForExit(), 0));

  const auto before = MainPixels();
  EXPECT_TRUE(ScrollsOnBy(before, 5)) << "no pulses under memcheck";
  // The length of the soak run, not a wait for something to happen.
  if (SoakRequested()) std::this_thread::sleep_for(std::chrono::minutes(10));
  EXPECT_TRUE(program_.Running());
  program_.Signal(SIGTERM);
  const std::optional<int> status = program_.WaitForExit();
  std::ifstream in(log);
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << "\n" << report;
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}

}  // namespace
}  // namespace reliability
