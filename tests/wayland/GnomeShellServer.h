#pragma once
// GNOME Shell as a Wayland compositor nested in a window of an X server of its own, on a session
// bus of its own (run by dbus-run-session) that starts no services, so that nothing outlives it.
// The same bus stands in for the system bus, where the shell asks logind what it cannot have
// here. A small extension of the test's puts the shell in its unsafe mode, which lets the test
// ask it through Eval what it knows of the windows (where it placed them, its top bar).
//
//   GnomeShellServer shell;   // throws when the shell cannot start
//   std::string frame = shell.Eval("...JavaScript giving a string...");

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/wayland/CompositorProcess.h"
#include "tests/x11/XvfbServer.h"

namespace kestrin::test {

class GnomeShellServer {
 public:
  GnomeShellServer() {
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", kSocket, 1);
    const std::string& home = runtime_.Path();
    WriteSessionBusConfig();
    // Among the system's extensions, which the shell looks up no updates for on the network.
    WriteExtension(home + "/share/gnome-shell/extensions/" + kExtension);
    std::filesystem::create_directories(home + "/.config/glib-2.0/settings");
    std::ofstream(home + "/.config/glib-2.0/settings/keyfile")
        << "[org/gnome/shell]\nenabled-extensions=['" << kExtension << "']\n"
        << "welcome-dialog-last-shown-version='999'\n";
    shell_ = StartQuietly(
        {"dbus-run-session", "--config-file=" + home + "/session-bus.conf", "--", "gnome-shell",
         "--nested", "--wayland", "--no-x11", "--wayland-display=" + std::string(kSocket)},
        {.directory = home,
         .environment =
             EnvironmentWith({"DISPLAY=" + xServer_.DisplayName(), "HOME=" + home,
                              "XDG_CONFIG_HOME=" + home + "/.config", "GSETTINGS_BACKEND=keyfile",
                              "XDG_DATA_DIRS=" + home + "/share:" + DataDirs(),
                              "DBUS_SYSTEM_BUS_ADDRESS=" + BusAddress()},
                             {"DBUS_SESSION_BUS_ADDRESS"})});
    if (!WaitUntilAnswering(shell_, kSocket) || !WaitUntilAsked()) {
      Stop();
      throw std::runtime_error("gnome-shell --nested did not start");
    }
  }
  ~GnomeShellServer() { Stop(); }
  GnomeShellServer(const GnomeShellServer&) = delete;
  GnomeShellServer& operator=(const GnomeShellServer&) = delete;

  // What the JavaScript evaluates to in the shell, as a string; nullopt where the shell did not
  // answer or the code threw.
  std::optional<std::string> Eval(const std::string& code) const {
    ChildProcess call = ChildProcess::Start(
        {"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
         "/org/gnome/Shell", "--method", "org.gnome.Shell.Eval", code},
        {.environment = EnvironmentWith({"DBUS_SESSION_BUS_ADDRESS=" + BusAddress()}),
         .output = Stream::kCaptured,
         .errors = Stream::kDiscarded});
    if (call.Wait() != 0) return std::nullopt;
    // (true, '"the string"'): the result is JSON of the value.
    const std::string answer = call.Stdout();
    const std::string success = "(true, '\"";
    const size_t end = answer.rfind("\"')");
    if (answer.rfind(success, 0) != 0 || end == std::string::npos || end < success.size()) {
      return std::nullopt;
    }
    return answer.substr(success.size(), end - success.size());
  }

 private:
  static constexpr const char* kSocket = "kestrin-test-gnome";
  static constexpr const char* kExtension = "kestrin-tests@kestrin.test";

  static std::string DataDirs() {
    const char* dirs = getenv("XDG_DATA_DIRS");
    return dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
  }

  std::string BusAddress() const { return "unix:path=" + runtime_.Path() + "/bus"; }

  void WriteSessionBusConfig() const {
    std::ofstream(runtime_.Path() + "/session-bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>"
        << BusAddress()
        << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";
  }

  static void WriteExtension(const std::string& directory) {
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "/metadata.json")
        << "{\"uuid\": \"" << kExtension << "\", \"name\": \"Kestrin tests\", "
        << "\"description\": \"Lets the tests ask the shell\", \"shell-version\": [\"43\"]}\n";
    std::ofstream(directory + "/extension.js")
        << "function init() {\n"
           "  return {enable() { global.context.unsafe_mode = true; }, disable() {}};\n"
           "}\n";
  }

  // The shell takes questions once its extensions are on, and is at its desktop once its
  // overview, shown at its start, is gone.
  bool WaitUntilAsked() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline && shell_.Running()) {
      const std::optional<std::string> state = Eval(
          "Main.overview.hide(); "
          "String(Main.overview.visible || Main.overview.animationInProgress)");
      if (state == "false") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // dbus-run-session ends its bus once the shell ends, but leaves both running when it is
  // itself signalled.
  void Stop() {
    for (const pid_t child : ChildrenOf(shell_.Pid())) kill(child, SIGTERM);
    shell_.WaitForExit();
    shell_.Kill();
  }

  XvfbServer xServer_;
  TemporaryRuntimeDir runtime_;
  ChildProcess shell_;
};

}  // namespace kestrin::test
