#pragma once
// A Wayland compositor of the test's own: weston's headless backend with the pixman renderer, on
// a socket of its own in a private $XDG_RUNTIME_DIR, with no X server about ($DISPLAY unset).
// Ready for clients when the constructor returns, killed by its process id in the destructor.
//
//   kestrin::test::WestonServer weston({.scale = 2});
//   ... the code under test connects through $WAYLAND_DISPLAY ...
//   const Screenshot shot = weston.Screenshot();  // the output as weston-screenshooter saw it
//   weston.Kill();  // optional: the compositor going away mid-run

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"
#include "tests/wayland/CompositorProcess.h"
#include "tests/wayland/Screenshot.h"
#include "tests/x11/XvfbServer.h"

namespace kestrin::test {

// What the output shows where no window is (0x00RRGGBB).
inline constexpr uint32 kWestonBackground = 0x203040;

struct WestonOptions {
  int scale = 1;
  int width = 640;  // logical pixels of the output
  int height = 480;
  // Where set, weston runs in a window of this X server (its x11 backend) instead of headless,
  // with the server's pointer as its own (tests/wayland/WestonPointer.h): the headless backend
  // has no input devices.
  std::string xDisplay{};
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
    const bool onX11 = !options.xDisplay.empty();
    const std::vector<std::string> arguments = {
        "weston",
        onX11 ? "--backend=x11-backend.so" : "--backend=headless-backend.so",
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
    weston_ = StartQuietly(arguments,
                           {.directory = runtime_.Path(),
                            .environment = onX11 ? EnvironmentWith({"DISPLAY=" + options.xDisplay})
                                                 : EnvironmentWith({})});
    if (!WaitUntilAnswering(weston_, kSocket)) {
      weston_.Kill();
      throw std::runtime_error("weston did not take clients");
    }
  }

  ~WestonServer() { weston_.Kill(SIGTERM); }
  WestonServer(const WestonServer&) = delete;
  WestonServer& operator=(const WestonServer&) = delete;

  pid_t Pid() const { return weston_.Pid(); }
  const std::string& RuntimeDir() const { return runtime_.Path(); }

  // Ends the compositor at once, as a crash would, and waits until it is gone.
  void Kill() { weston_.Kill(); }

  // The whole output in device pixels, as weston's screenshooter writes it.
  kestrin::test::Screenshot Screenshot() const {
    const std::string directory = runtime_.Path() + "/shots";
    std::filesystem::remove_all(directory);
    std::filesystem::create_directory(directory);
    if (RunQuietly({"weston-screenshooter"}, directory) != 0)
      throw std::runtime_error("weston-screenshooter failed");
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (entry.path().extension() == ".png")
        return ReadScreenshot(entry.path().string(), runtime_.Path());
    }
    throw std::runtime_error("weston-screenshooter wrote no picture");
  }

 private:
  static constexpr const char* kSocket = "kestrin-test-wayland";

  TemporaryRuntimeDir runtime_;
  ChildProcess weston_;
};

}  // namespace kestrin::test
