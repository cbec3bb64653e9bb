#include "platform/x11/X11Display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/private/DisplayBackend.h"
#include "platform/private/PendingActivation.h"
#include "platform/private/ScaleChoice.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11DisplayName.h"
#include "platform/x11/X11ScaleFactor.h"
#include "platform/x11/X11Surface.h"
#include "platform/x11/X11Visual.h"

namespace kestrin {

namespace {

// Every window has a surface with a connection of its own and a thread to read it.
class X11Display final : public DisplayBackend {
 public:
  X11Display(std::string sessionName, int32 scale)
      : sessionName_(std::move(sessionName)),
        scale_(scale),
        launch_(std::make_shared<PendingActivation>()) {}

  std::unique_ptr<DisplaySurface> CreateSurface(const SurfaceSpec& spec) override {
    X11ExtensionGuard guard;
    return std::make_unique<X11Surface>(spec, launch_);
  }
  // X11's launchers set the startup id; an activation token means nothing here.
  std::string LauncherTokenOf(LauncherTokens tokens) const override {
    return std::move(tokens.startupId);
  }
  void OfferActivationToken(std::string startupId) override {
    launch_->Offer(std::move(startupId));
  }
  std::string SessionName() const override { return sessionName_; }
  int32 Scale() const override { return scale_; }
  // The window's connection, and the authority file Xlib reads while it connects.
  int DescriptorsPerWindow() const override { return 2; }

 private:
  std::string sessionName_;
  int32 scale_;
  std::shared_ptr<PendingActivation> launch_;
};

struct CheckedDisplay {
  std::string name;  // normalised
  int32 scale;
};

// Checked once here, so that a missing display or an unusable screen is reported at start-up
// rather than by the first window's thread. The desktop's scale is read here too, once: a later
// change of the setting applies from the next start.
CheckedDisplay CheckTheDisplay() {
  X11ExtensionGuard guard;
  X11Connection connection;
  const X11Visual visual(connection.Get());  // or exits, naming what the screen lacks
  // Asked here, on one thread, so that libXext makes its MIT-SHM records before any window
  // thread can race to make them.
  XShmQueryExtension(connection.Get());
  return {NormalisedDisplayName(DisplayString(connection.Get())),
          ChooseDisplayScale([&] { return ReadX11ScaleFactor(connection.Get()).factor; })};
}

}  // namespace

std::unique_ptr<DisplayBackend> OpenX11Display() {
  CheckedDisplay checked = CheckTheDisplay();
  return std::make_unique<X11Display>(std::move(checked.name), checked.scale);
}

}  // namespace kestrin
