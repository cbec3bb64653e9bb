#include "platform/wayland/WaylandDisplay.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/private/DisplayBackend.h"
#include "platform/wayland/PendingActivation.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandSurface.h"
#include "platform/x11/ScaleFactorChoice.h"

namespace kestrin {

namespace {

// Every window has a surface with a connection of its own and a thread to read it.
class WaylandDisplay final : public DisplayBackend {
 public:
  WaylandDisplay(std::string sessionName, int32 scale)
      : sessionName_(std::move(sessionName)),
        scale_(scale),
        activation_(std::make_shared<PendingActivation>()) {}

  std::unique_ptr<DisplaySurface> CreateSurface(const SurfaceSpec& spec) override {
    return std::make_unique<WaylandSurface>(spec, scale_, activation_);
  }
  std::string SessionName() const override { return sessionName_; }
  int32 Scale() const override { return scale_; }
  void OfferActivationToken(std::string token) override { activation_->Offer(std::move(token)); }

 private:
  std::string sessionName_;
  int32 scale_;
  // Shared with the surfaces, which take it on their threads.
  std::shared_ptr<PendingActivation> activation_;
};

// KESTRIN_SCALE first, as on X11; else the largest integer scale of the compositor's outputs,
// read once here, so that every window and bitmap agree for the program's life.
int32 ScaleFor(const WaylandConnection& connection) {
  ScaleSources sources;
  if (const char* environment = std::getenv("KESTRIN_SCALE")) sources.environment = environment;
  const ScaleChoice choice = ChooseScaleFactor(sources);
  if (!choice.warning.empty())
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, choice.warning.c_str());
  if (choice.scale.source == ScaleSource::kEnvironment) return choice.scale.factor;
  return std::clamp(connection.LargestOutputScale(), kMinDisplayScale, kMaxDisplayScale);
}

}  // namespace

std::unique_ptr<DisplayBackend> OpenWaylandDisplay() {
  // Checked once here, so that a missing compositor is reported at start-up rather than by the
  // first window's thread.
  const WaylandConnection connection;
  return std::make_unique<WaylandDisplay>("wayland:" + connection.Name(), ScaleFor(connection));
}

}  // namespace kestrin
