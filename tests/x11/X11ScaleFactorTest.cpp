// The scale read from a real server: a test that plays the desktop, owning the XSETTINGS
// selection with a settings property of its own and writing the root's resource database.

// GoogleTest first: Xlib's None macro would clobber a name of its own.
#include <gtest/gtest.h>

#include "platform/x11/X11ScaleFactor.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on
#include <stdlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/X11Connection.h"
#include "tests/x11/XSettingsBytes.h"
#include "tests/x11/XvfbServer.h"

namespace kestrin {
namespace {

using test::XSettingsBytes;

// The desktop's side: its own connection, the settings manager's window and the root's
// resources, each set and synced before the reader looks.
class FakeDesktop {
 public:
  explicit FakeDesktop(const std::string& displayName)
      : display_(XOpenDisplay(displayName.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open " + displayName);
  }
  ~FakeDesktop() {
    if (manager_ != 0) XDestroyWindow(display_, manager_);
    XCloseDisplay(display_);
  }
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  // Owns _XSETTINGS_S0 with a window carrying this property, of the settings type unless told.
  void PublishSettings(const std::vector<uint8_t>& bytes,
                       const char* type = "_XSETTINGS_SETTINGS") {
    if (manager_ == 0) {
      manager_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
      XSetSelectionOwner(display_, Intern("_XSETTINGS_S0"), manager_, CurrentTime);
    }
    XChangeProperty(display_, manager_, Intern("_XSETTINGS_SETTINGS"), Intern(type), 8,
                    PropModeReplace, bytes.data(), static_cast<int>(bytes.size()));
    XSync(display_, False);
  }

  // The manager quits: its window goes, and the selection with it.
  void StopManager() {
    XDestroyWindow(display_, manager_);
    manager_ = 0;
    XSync(display_, False);
  }

  void SetResources(std::string_view text) {
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(display_, False);
  }

 private:
  Atom Intern(const char* name) { return XInternAtom(display_, name, False); }

  Display* display_;
  Window manager_ = 0;
};

class X11ScaleFactorTest : public testing::Test {
 protected:
  X11ScaleFactorTest() {
    setenv("DISPLAY", server_.DisplayName().c_str(), 1);
    connection_ = std::make_unique<X11Connection>();
  }

  void ExpectScale(int64_t factor, ScaleSource source) {
    const ScaleFactor scale = ReadX11ScaleFactor(connection_->Get());
    EXPECT_EQ(scale.factor, factor);
    EXPECT_EQ(ScaleSourceName(scale.source), ScaleSourceName(source));
  }

  test::XvfbServer server_;
  FakeDesktop desktop_{server_.DisplayName()};
  std::unique_ptr<X11Connection> connection_;
};

TEST_F(X11ScaleFactorTest, EachSourceInTurnAsTheOnesBeforeItGoAway) {
  ExpectScale(1, ScaleSource::kDefault);
  desktop_.SetResources("Xft.antialias:\t1\nXft.dpi:\t192\n");
  ExpectScale(2, ScaleSource::kResourceDpi);
  desktop_.PublishSettings(XSettingsBytes(true).Integer("Xft/DPI", 288 * 1024).Bytes());
  ExpectScale(3, ScaleSource::kXSettingsDpi);
  desktop_.PublishSettings(XSettingsBytes()
                               .String("Net/ThemeName", "Adwaita")
                               .Integer("Gdk/WindowScalingFactor", 4)
                               .Integer("Xft/DPI", 288 * 1024)
                               .Bytes());
  ExpectScale(4, ScaleSource::kWindowScalingFactor);

  desktop_.StopManager();
  ExpectScale(2, ScaleSource::kResourceDpi);
}

// A manager's property that is not what it should be is passed over for the next source.
TEST_F(X11ScaleFactorTest, PassesOverSettingsOfTheWrongTypeOrShape) {
  desktop_.SetResources("Xft.dpi: 288\n");
  const std::vector<uint8_t> settings = XSettingsBytes().Integer("Xft/DPI", 96 * 1024).Bytes();
  desktop_.PublishSettings(settings, "STRING");
  ExpectScale(3, ScaleSource::kResourceDpi);
  desktop_.PublishSettings({settings.begin(), settings.end() - 1});
  ExpectScale(3, ScaleSource::kResourceDpi);
  desktop_.PublishSettings(settings);
  ExpectScale(1, ScaleSource::kXSettingsDpi);
}

}  // namespace
}  // namespace kestrin
