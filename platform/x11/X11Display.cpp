#include "platform/x11/X11Display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <string>
#include <utility>

#include "platform/private/DisplayBackend.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11DisplayName.h"
#include "platform/x11/X11Surface.h"
#include "platform/x11/X11Visual.h"

namespace kestrin {

namespace {

// Every window has a surface with a connection of its own and a thread to read it.
class X11Display final : public DisplayBackend {
 public:
  explicit X11Display(std::string sessionName) : sessionName_(std::move(sessionName)) {}

  std::unique_ptr<DisplaySurface> CreateSurface(const SurfaceSpec& spec) override {
    X11ExtensionGuard guard;
    return std::make_unique<X11Surface>(spec);
  }
  bool ThreadedWindows() const override { return true; }
  bool JoinsSingleInstance() const override { return true; }
  std::string SessionName() const override { return sessionName_; }

 private:
  std::string sessionName_;
};

// Checked once here, so that a missing display or an unusable screen is reported at start-up
// rather than by the first window's thread. Returns the display's normalised name.
std::string CheckTheDisplay() {
  X11ExtensionGuard guard;
  X11Connection connection;
  const X11Visual visual(connection.Get());  // or exits, naming what the screen lacks
  // Asked here, on one thread, so that libXext makes its MIT-SHM records before any window
  // thread can race to make them.
  XShmQueryExtension(connection.Get());
  return NormalisedDisplayName(DisplayString(connection.Get()));
}

}  // namespace

std::unique_ptr<DisplayBackend> OpenX11Display() {
  return std::make_unique<X11Display>(CheckTheDisplay());
}

}  // namespace kestrin
