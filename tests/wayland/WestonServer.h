#pragma once
// A Wayland compositor of the test's own: weston's headless backend with the pixman renderer, on
// a socket of its own in a private $XDG_RUNTIME_DIR, with no X server about ($DISPLAY unset).
// Ready for clients when the constructor returns, killed by its process id in the destructor.
//
//   kestrin::test::WestonServer weston({.scale = 2});
//   ... the code under test connects through $WAYLAND_DISPLAY ...
//   const Screenshot shot = weston.Screenshot();  // the output as weston-screenshooter saw it
//   weston.Kill();  // optional: the compositor going away mid-run

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/SupportDefs.h"
#include "platform/posix/RetryOnInterrupt.h"
#include "tests/x11/XvfbServer.h"

namespace kestrin::test {

// What the output shows where no window is (0x00RRGGBB).
inline constexpr uint32 kWestonBackground = 0x203040;

struct WestonOptions {
  int scale = 1;
  int width = 640;  // logical pixels of the output
  int height = 480;
};

// 0x00RRGGBB words, row after row.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint32> pixels;
};

class WestonServer {
 public:
  using Options = WestonOptions;

  explicit WestonServer(Options options = {}) {
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", kSocket, 1);
    // No animation, so that a window shows its own pixels from its first frame on.
    const std::string config = runtime_.Path() + "/weston.ini";
    std::ofstream(config) << "[shell]\nanimation=none\nstartup-animation=none\n"
                             "close-animation=none\nfocus-animation=none\npanel-position=none\n"
                             "background-color=0xff203040\n";
    const std::vector<std::string> arguments = {
        "weston",
        "--backend=headless-backend.so",
        "--use-pixman",
        "--shell=desktop-shell.so",
        "--config=" + config,
        "--debug",  // lets the screenshooter in
        "--idle-time=0",
        "--socket=" + std::string(kSocket),
        "--width=" + std::to_string(options.width),
        "--height=" + std::to_string(options.height),
        "--scale=" + std::to_string(options.scale),
    };
    pid_ = Spawn(arguments, runtime_.Path());
    WaitUntilReady();
  }

  ~WestonServer() { Reap(SIGTERM); }
  WestonServer(const WestonServer&) = delete;
  WestonServer& operator=(const WestonServer&) = delete;

  pid_t Pid() const { return pid_; }
  const std::string& RuntimeDir() const { return runtime_.Path(); }

  // Ends the compositor at once, as a crash would, and waits until it is gone.
  void Kill() { Reap(SIGKILL); }

  // The whole output in device pixels, as weston's screenshooter writes it.
  kestrin::test::Screenshot Screenshot() const {
    const std::string directory = runtime_.Path() + "/shots";
    std::filesystem::remove_all(directory);
    std::filesystem::create_directory(directory);
    if (RunToEnd({"weston-screenshooter"}, directory) != 0)
      throw std::runtime_error("weston-screenshooter failed");
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (entry.path().extension() == ".png") return Decoded(entry.path().string());
    }
    throw std::runtime_error("weston-screenshooter wrote no picture");
  }

 private:
  static constexpr const char* kSocket = "kestrin-test-wayland";

  // Everything the child needs is made before fork(): after it, in a process with threads, only
  // async-signal-safe calls are allowed.
  static pid_t Spawn(const std::vector<std::string>& arguments, const std::string& directory) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      const int devNull = open("/dev/null", O_RDWR);
      dup2(devNull, STDIN_FILENO);
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
      // The child must end on SIGTERM even when the test's thread has the quit signals blocked.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      // A test that crashes takes its compositor with it rather than leaving it running.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  static int RunToEnd(const std::vector<std::string>& arguments, const std::string& directory) {
    const pid_t pid = Spawn(arguments, directory);
    int status = 0;
    kestrin::RetryOnInterrupt([&] { return waitpid(pid, &status, 0); });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // weston says nothing when it listens: its socket is tried until a round trip succeeds.
  void WaitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("weston did not start");
      }
      if (wl_display* display = wl_display_connect(kSocket)) {
        const bool answered = wl_display_roundtrip(display) >= 0;
        wl_display_disconnect(display);
        if (answered) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Reap(SIGKILL);
    throw std::runtime_error("weston did not take clients");
  }

  // Through ImageMagick's PPM, which needs no parser of PNG here.
  kestrin::test::Screenshot Decoded(const std::string& png) const {
    const std::string ppm = png + ".ppm";
    if (RunToEnd({"convert", png, ppm}, runtime_.Path()) != 0)
      throw std::runtime_error("convert failed on " + png);
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int maximum = 0;
    kestrin::test::Screenshot shot;
    in >> magic >> shot.width >> shot.height >> maximum;
    in.get();
    if (magic != "P6" || maximum != 255) throw std::runtime_error("unexpected picture " + ppm);
    std::vector<unsigned char> bytes(size_t(shot.width) * size_t(shot.height) * 3);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    for (size_t i = 0; i < bytes.size(); i += 3) {
      shot.pixels.push_back((uint32(bytes[i]) << 16) | (uint32(bytes[i + 1]) << 8) | bytes[i + 2]);
    }
    return shot;
  }

  void Reap(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    kestrin::RetryOnInterrupt([&] { return waitpid(pid_, nullptr, 0); });
    pid_ = -1;
  }

  TemporaryRuntimeDir runtime_;
  pid_t pid_ = -1;
};

}  // namespace kestrin::test
