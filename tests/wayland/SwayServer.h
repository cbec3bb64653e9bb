#pragma once
// A wlroots compositor of the test's own: sway's headless backend with the pixman renderer, one
// output HEADLESS-1, title bars drawn by sway itself, and a pointer on its seat. No X server is
// about ($DISPLAY unset); $WAYLAND_DISPLAY is the path of sway's socket, and $XDG_RUNTIME_DIR a
// private directory of the test's own user for the programs the test starts. Ready for clients
// when the constructor returns, ended by its process id in the destructor.
//
//   kestrin::test::SwayServer sway({.scale = 2, .config = "default_border pixel"});
//   ... the code under test connects through $WAYLAND_DISPLAY ...
//   sway.Command("seat - cursor set 10 20");  // what swaymsg sends
//   for (const SwayWindow& window : sway.Windows()) ...  // where sway put them
//   const Screenshot shot = sway.Screenshot();  // the output as grim saw it, in device pixels
//
// sway refuses to run as root: a test running as root runs it as the unprivileged user nobody,
// in a runtime directory of nobody's own. Root's programs can still connect to its sockets.

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/SupportDefs.h"
#include "tests/wayland/CompositorProcess.h"
#include "tests/wayland/Screenshot.h"
#include "tests/wayland/SwayTree.h"
#include "tests/wayland/VirtualPointer.h"
#include "tests/x11/XvfbServer.h"

namespace kestrin::test {

// The colour of every title bar and border, focused or not (0x00RRGGBB): one the program under
// test never shows.
inline constexpr uint32 kSwayFrame = 0x6a2a5a;
// What the output shows where no window is.
inline constexpr uint32 kSwayBackground = 0x404040;

struct SwayOptions {
  int scale = 1;
  int width = 800;  // logical pixels of the output
  int height = 600;
  std::string config;  // more lines for sway's configuration
};

class SwayServer {
 public:
  using Options = SwayOptions;

  explicit SwayServer(Options options = {})
      : account_(UnprivilegedAccount()), ipcSocket_(home_.Path() + "/ipc.sock") {
    if (account_.has_value() && chown(home_.Path().c_str(), account_->uid, account_->gid) != 0) {
      throw std::runtime_error("cannot hand " + home_.Path() + " to sway's user");
    }
    unsetenv("DISPLAY");
    try {
      Start(options);
    } catch (...) {
      sway_.Kill();
      throw;
    }
  }

  ~SwayServer() {
    pointer_.reset();
    sway_.Kill(SIGTERM);
  }
  SwayServer(const SwayServer&) = delete;
  SwayServer& operator=(const SwayServer&) = delete;

  pid_t Pid() const { return sway_.Pid(); }

  // True when sway ran the command (swaymsg's exit status).
  bool Command(const std::string& command) const {
    return RunQuietly({"swaymsg", "-s", ipcSocket_, "--", command}, home_.Path()) == 0;
  }

  // The seat's pointer, for moves faster than a command each: MovePointerTo, then SyncPointer.
  void MovePointerTo(int x, int y) { pointer_->MoveTo(x, y, width_, height_); }
  void SyncPointer() { pointer_->Sync(); }

  // The windows sway manages, each with where it put it.
  std::vector<SwayWindow> Windows() const {
    ChildProcess swaymsg =
        StartQuietly({"swaymsg", "-s", ipcSocket_, "-r", "-t", "get_tree"},
                     {.directory = clients_.Path(), .output = Stream::kCaptured});
    if (swaymsg.Wait() != 0) throw std::runtime_error("swaymsg -t get_tree failed");
    return SwayWindowsIn(swaymsg.Stdout());
  }

  // The whole output in device pixels, as grim reads it back.
  kestrin::test::Screenshot Screenshot() const {
    const std::string png = clients_.Path() + "/shot.png";
    if (RunQuietly({"grim", png}, clients_.Path()) != 0) throw std::runtime_error("grim failed");
    return ReadScreenshot(png, clients_.Path());
  }

 private:
  void Start(const Options& options) {
    width_ = options.width;
    height_ = options.height;
    const std::string config = home_.Path() + "/config";
    WriteConfig(config, options);
    sway_ = StartQuietly(
        {"sway", "--config", config},
        {.directory = home_.Path(), .environment = Environment(), .account = account_});
    const std::string socket = WaitForWaylandSocket();
    if (socket.empty() || !WaitUntilAnswering(sway_, socket) || !Command("nop")) {
      throw std::runtime_error("sway did not take clients");
    }
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    pointer_.emplace(socket);
    // Parked in the output's last pixel: a cursor sway draws into the output itself, where the
    // screenshots see it, stays off the windows until a test moves it.
    Command("seat - cursor set " + std::to_string(options.width - 1) + " " +
            std::to_string(options.height - 1));
  }

  static std::optional<Account> UnprivilegedAccount() {
    if (geteuid() != 0) return std::nullopt;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
      throw std::runtime_error("sway cannot run as root, and there is no nobody");
    return Account{nobody->pw_uid, nobody->pw_gid};
  }

  static void WriteConfig(const std::string& path, const Options& options) {
    std::ofstream config(path);
    config << "output HEADLESS-1 resolution " << options.width * options.scale << "x"
           << options.height * options.scale << " scale " << options.scale << "\n"
           << "xwayland disable\n"
              "swaybg_command -\n"
              "swaynag_command -\n"
              "default_border normal\n"
              "default_floating_border normal\n";
    std::ostringstream frame;
    frame << "#" << std::hex << kSwayFrame;
    const std::string c = frame.str();
    for (const char* state : {"focused", "focused_inactive", "unfocused"}) {
      // border, background, text, indicator, border of the content
      config << "client." << state << " " << c << " " << c << " #ffffff " << c << " " << c << "\n";
    }
    config << options.config << "\n";
  }

  // The test's own, less what would point sway at another display or server, plus its own.
  // sway takes the path of its command socket from SWAYSOCK when nothing is there yet.
  std::vector<std::string> Environment() const {
    return EnvironmentWith(
        {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
         "XDG_RUNTIME_DIR=" + home_.Path(), "HOME=" + home_.Path(), "SWAYSOCK=" + ipcSocket_},
        {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"});
  }

  // sway names its Wayland socket itself, the first free wayland-N of its runtime directory:
  // its path, or "" when none came.
  std::string WaitForWaylandSocket() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry : std::filesystem::directory_iterator(home_.Path())) {
        if (entry.is_socket() && entry.path().filename().string().starts_with("wayland-")) {
          return entry.path().string();
        }
      }
      if (!sway_.Running()) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }

  std::optional<Account> account_;
  // sway's runtime directory and home, mode 0700 and the account's own as a runtime directory
  // must be. Made first, so that $XDG_RUNTIME_DIR names the clients' one, made after it.
  TemporaryRuntimeDir home_;
  TemporaryRuntimeDir clients_;
  std::string ipcSocket_;
  ChildProcess sway_;
  std::optional<VirtualPointer> pointer_;
  int width_ = 0;  // the output's, in logical pixels
  int height_ = 0;
};

}  // namespace kestrin::test
