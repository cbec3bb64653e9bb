#include "platform/wayland/WaylandDisplay.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/private/DisplayBackend.h"
#include "platform/private/PendingActivation.h"
#include "platform/private/ScaleChoice.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandSurface.h"

namespace kestrin {

namespace {

// A compositor answers a round trip at once; one that accepted the connection and says nothing
// for this long is not going to show a window either.
constexpr std::chrono::milliseconds kFirstAnswerLimit{1000};

// Every window has a surface with a connection of its own and a thread to read it.
class WaylandDisplay final : public DisplayBackend {
 public:
  WaylandDisplay(std::string sessionName, int32 scale, int32 outputScale)
      : sessionName_(std::move(sessionName)),
        scale_(scale),
        outputScale_(outputScale),
        activation_(std::make_shared<PendingActivation>()) {}

  std::unique_ptr<DisplaySurface> CreateSurface(const SurfaceSpec& spec) override {
    return std::make_unique<WaylandSurface>(spec, outputScale_, activation_);
  }
  std::string SessionName() const override { return sessionName_; }
  int32 Scale() const override { return scale_; }
  // A relaunch may bring a startup id that is no activation token (free text, up to 4 KB): a
  // compositor would not know it, and sway ends the connection for a long one.
  void OfferActivationToken(std::string token) override {
    if (IsActivationToken(token)) activation_->Offer(std::move(token));
  }
  // The window's connection, two buffers' memory files and the copy libwayland makes of each
  // as it sends it, and what libdecor opens where it draws the title bar. Measured on weston:
  // a window needs no more, and one fewer fails inside libwayland.
  int DescriptorsPerWindow() const override { return 6; }

 private:
  std::string sessionName_;
  int32 scale_;        // the program's: device pixels per logical pixel of its own
  int32 outputScale_;  // the outputs': device pixels per logical pixel of the compositor's
  // Shared with the surfaces, which take it on their threads.
  std::shared_ptr<PendingActivation> activation_;
};

}  // namespace

bool WaylandInSight(const char* waylandDisplay, const char* runtimeDirectory) {
  if (waylandDisplay != nullptr && waylandDisplay[0] != '\0') return true;
  if (runtimeDirectory == nullptr || runtimeDirectory[0] == '\0') return false;
  struct stat socket {};
  const std::string path = std::string(runtimeDirectory) + "/wayland-0";
  return stat(path.c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

bool WaylandInSight() {
  return WaylandInSight(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
}

std::unique_ptr<DisplayBackend> OpenWaylandDisplay() {
  // Checked once here, so that a missing compositor is reported at start-up rather than by the
  // first window's thread.
  const WaylandConnection connection(kFirstAnswerLimit);
  // The desktop's scale is the largest integer scale of the compositor's outputs, read once here,
  // so that every window and bitmap agree for the program's life. The buffers are shown at it
  // whatever the program's scale: KESTRIN_SCALE makes the windows larger or smaller on screen,
  // as on X11, still drawn 1:1 where the outputs' scale is that largest one.
  const int32 outputScale = ClampedScale(connection.LargestOutputScale());
  const int32 scale = ChooseDisplayScale([&] { return outputScale; });
  return std::make_unique<WaylandDisplay>("wayland:" + connection.Name(), scale, outputScale);
}

}  // namespace kestrin
