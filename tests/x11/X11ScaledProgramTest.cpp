// The program's windows on an X server whose desktop asks for scale 2 (a font resolution of 192
// dpi in the resource database) or 3 (KESTRIN_SCALE): the application, its main window and its
// settings as start-up and a relaunch make them, with the memory fed by the test.

// GoogleTest first (see X11TestSupport.h).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/KestrinApplication.h"
#include "app/KestrinMainWindow.h"
#include "core/ShadeSample.h"
#include "platform/ColorControl.h"
#include "platform/Window.h"
#include "tests/support/AbandonedWindowsFail.h"
#include "tests/support/FakeSystemInfo.h"
#include "tests/support/GraphModel.h"
#include "tests/x11/X11TestSupport.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace kestrin::test {
namespace {

constexpr int32 kFedPages = 32768;
constexpr uint32 kStripPixel = 0x00FFCB00;

struct Desktop {
  const char* name;
  const char* resources;    // the root window's RESOURCE_MANAGER, or nullptr
  const char* environment;  // KESTRIN_SCALE, or nullptr
  int32 scale;
};

void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }

class X11ScaledProgramTest : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    setenv("DISPLAY", server_.DisplayName().c_str(), 1);
    if (const char* resources = GetParam().resources) x_.SetRootResources(resources);
    if (const char* scale = GetParam().environment) setenv("KESTRIN_SCALE", scale, 1);
    application_.emplace();
    unsetenv("KESTRIN_SCALE");
    main_ = BuildMainWindow();
    main_->Show();
    mainId_ = x_.WaitForMap("Kestrin");
    ASSERT_NE(mainId_, None);
  }

  static int32 Scale() { return GetParam().scale; }

  // What a second start of the program delivers to the running one.
  BWindow* Relaunch() {
    BMessage relaunch(B_SILENT_RELAUNCH);
    application_->MessageReceived(&relaunch);
    for (int32 i = 0; BWindow* window = application_->WindowAt(i); ++i) {
      if (std::string(window->Title()) == "Kestrin Settings") return window;
    }
    return nullptr;
  }


  std::vector<uint32> MainPixels() const {
    return x_.ReadPixels(mainId_, 638 * Scale(), 128 * Scale());
  }

  // A logical point of the settings window as a point on the screen: its last device pixel,
  // which must still be that logical point.
  void Pointer(BPoint logical, std::optional<bool> press = std::nullopt) {
    const int32 s = Scale();
    XTestFakeMotionEvent(x_.Get(), -1, int((100 + logical.x) * s) + s - 1,
                         int((100 + logical.y) * s) + s - 1, CurrentTime);
    if (press) XTestFakeButtonEvent(x_.Get(), 1, *press ? True : False, CurrentTime);
    XSync(x_.Get(), False);
  }

  static int32 ValueOf(BColorControl* picker) {
    picker->Window()->Lock();
    const int32 value = picker->Value();
    picker->Window()->Unlock();
    return value;
  }

  XvfbServer server_{{.depth = 24, .width = 2400, .height = 1500}};
  TemporaryRuntimeDir runtime_;
  XClient x_{server_.DisplayName()};
  FakeSystemInfo memory_{{kFedPages, 256 * 38 + 128}};  // 38.5 of the graph's 128 pixels
  std::optional<KestrinApplication> application_;
  BWindow* main_ = nullptr;
  Window mainId_ = None;
};

TEST_P(X11ScaledProgramTest, TheWindowsAreTheirLogicalSizeAndPlaceTimesTheScale) {
  const float s = float(Scale());
  EXPECT_EQ(x_.ScreenFrame(mainId_), BRect(100 * s, 100 * s, 738 * s - 1, 228 * s - 1));
  EXPECT_EQ(main_->Frame(), BRect(100, 100, 737, 227));
  // The window manager is told the device size it may not change.
  XSizeHints size;
  long supplied;
  ASSERT_NE(XGetWMNormalHints(x_.Get(), mainId_, &size, &supplied), 0);
  ASSERT_EQ(size.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
  EXPECT_EQ(size.min_width, 638 * Scale());
  EXPECT_EQ(size.max_width, 638 * Scale());
  EXPECT_EQ(size.min_height, 128 * Scale());
  EXPECT_EQ(size.max_height, 128 * Scale());
  // The strip's colour at both of its edges, all the way down: no label touches either.
  std::vector<uint32> pixels;
  ASSERT_TRUE(x_.WaitFor([&] { return (pixels = MainPixels())[0] == kStripPixel; }));
  const int32 width = 638 * Scale();
  for (int32 y = 0; y < 128 * Scale(); ++y) {
    for (int32 x : {0, Scale() - 1, 37 * Scale(), 38 * Scale() - 1}) {
      ASSERT_EQ(pixels[size_t(y * width + x)], kStripPixel) << x << "," << y;
    }
  }

  ASSERT_NE(Relaunch(), nullptr);
  const Window settings = x_.WaitForMap("Kestrin Settings");
  ASSERT_NE(settings, None);
  EXPECT_EQ(x_.ScreenFrame(settings), BRect(100 * s, 100 * s, 400 * s - 1, 400 * s - 1));
}

TEST_P(X11ScaledProgramTest, TheNewestSamplesOfASteadyShareAreShadedAtTheDeviceResolution) {
  const int32 s = Scale();
  const int32 width = 638 * s;
  const int32 rows = ShadeSampleRows(s);
  std::vector<uint32> expected(size_t(s) * size_t(rows));
  const auto colors = DefaultGraphColors();
  ShadeSample(38.5f, 38.5f, colors.data(), expected.data(), s, s);
  // The samples' own columns, each read from the screen at once: after the first sample (up
  // from nothing) every one is the same.
  const auto samples = [&] {
    const auto pixels = MainPixels();
    std::vector<std::vector<uint32>> newest(2);
    for (int32 sample = 0; sample < 2; ++sample) {
      for (int32 y = 0; y < rows; ++y) {
        for (int32 k = 0; k < s; ++k) {
          newest[size_t(sample)].push_back(
              pixels[size_t(y * width + width - (sample + 1) * s + k)]);
        }
      }
    }
    // The third sample from the right is written too: both of these are steady ones.
    return pixels[size_t(width - 3 * s)] != 0 ? newest : std::vector<std::vector<uint32>>{};
  };
  std::vector<std::vector<uint32>> newest;
  ASSERT_TRUE(x_.WaitFor([&] { return !(newest = samples()).empty(); }));
  EXPECT_EQ(newest[0], expected);
  EXPECT_EQ(newest[1], expected);
}

TEST_P(X11ScaledProgramTest, AClickTakesACellsColourAndADragSetsTheValueUnderThePointer) {
  BWindow* settings = Relaunch();
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(x_.WaitForMap("Kestrin Settings"), None);
  settings->Lock();
  auto* picker = dynamic_cast<BColorControl*>(settings->FindView("c3"));
  const BRect cell = picker->ConvertToWindow(picker->CellFrame(77));
  const BRect ramp = picker->ConvertToWindow(picker->RampFrame(BColorControl::kRed));
  settings->Unlock();
  ASSERT_NE(picker, nullptr);
  const rgb_color color = BColorControl::CellColor(77);
  const auto pack = [](rgb_color c) {
    return int32((uint32(c.red) << 24) | (uint32(c.green) << 16) | (uint32(c.blue) << 8));
  };

  Pointer(cell.RightBottom(), true);
  Pointer(cell.RightBottom(), false);
  EXPECT_TRUE(x_.WaitFor([&] { return ValueOf(picker) == pack(color); }));

  Pointer(BPoint(ramp.left, ramp.top), true);
  Pointer(BPoint(ramp.left + 17, ramp.bottom));
  rgb_color dragged = color;
  dragged.red = 17;
  EXPECT_TRUE(x_.WaitFor([&] { return ValueOf(picker) == pack(dragged); }));
  Pointer(BPoint(ramp.left + 230, ramp.top), false);
  dragged.red = 230;
  EXPECT_TRUE(x_.WaitFor([&] { return ValueOf(picker) == pack(dragged); }));
}

INSTANTIATE_TEST_SUITE_P(Desktops, X11ScaledProgramTest,
                         ::testing::Values(Desktop{"XftDpi192", "Xft.dpi:\t192\n", nullptr, 2},
                                           Desktop{"KestrinScale3", nullptr, "3", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin::test
