// The program's main window as a native Wayland client on weston at scale 1 and 2, with the
// memory fed by the test: the compositor shows the window's store exactly, and the newest
// samples of a steady share are the shading at the device resolution.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/KestrinApplication.h"
#include "app/KestrinMainWindow.h"
#include "app/MainWindowGeometry.h"
#include "core/ShadeSample.h"
#include "platform/Window.h"
#include "platform/testing/WindowStepper.h"
#include "platform/private/WindowThread.h"
#include "tests/support/AbandonedWindowsFail.h"
#include "tests/support/FakeSystemInfo.h"
#include "tests/support/GraphModel.h"
#include "tests/support/Patience.h"
#include "tests/wayland/WestonServer.h"

namespace kestrin::test {
namespace {

constexpr int32 kFedPages = 32768;
using main_window::kContentWidth;
using main_window::kStripWidth;
constexpr int32 kContentHeight = main_window::kHeight;
constexpr uint32 kStripPixel = 0x00FFCB00;

// A copy of part of a window's store, as the content lays it out.
struct Picture {
  int32 width = 0;
  int32 height = 0;
  std::vector<uint32> pixels;
};

Picture StoreArea(BWindow* window, int32 width, int32 height) {
  Picture picture{width, height, {}};
  window->Lock();
  const PixelStore store = kestrin::WindowStepper(*window).UnturnedStore();
  for (int32 y = 0; y < height; ++y) {
    for (int32 x = 0; x < width; ++x) picture.pixels.push_back(*store.At(x, y));
  }
  window->Unlock();
  return picture;
}

// Where `picture` lies in the screenshot, whole and exact.
std::optional<std::pair<int32, int32>> Find(const Screenshot& shot, const Picture& picture) {
  for (int32 top = 0; top + picture.height <= shot.height; ++top) {
    for (int32 left = 0; left + picture.width <= shot.width; ++left) {
      bool same = true;
      for (int32 y = 0; y < picture.height && same; ++y) {
        const uint32* shown = &shot.pixels[size_t(top + y) * size_t(shot.width) + size_t(left)];
        same = std::equal(shown, shown + picture.width,
                          picture.pixels.begin() + ptrdiff_t(y) * picture.width);
      }
      if (same) return std::pair{left, top};
    }
  }
  return std::nullopt;
}

class MainWindowOnWaylandTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    setenv("KESTRIN_BACKEND", "wayland", 1);
    weston_.emplace(WestonServer::Options{.scale = GetParam()});
    application_.emplace();
    main_ = BuildMainWindow();
    main_->Show();
  }
  void TearDown() override {
    application_.reset();
    weston_.reset();
    unsetenv("KESTRIN_BACKEND");
  }

  FakeSystemInfo memory_{{kFedPages, 256 * 38 + 128}};  // 38.5 of the graph's 128 pixels
  std::optional<WestonServer> weston_;
  std::optional<KestrinApplication> application_;
  BWindow* main_ = nullptr;
};

TEST_P(MainWindowOnWaylandTest, TheNewestSamplesOfASteadyShareAreShownShadedAtTheDeviceResolution) {
  const int32 s = GetParam();
  const int32 width = kContentWidth * s;
  const int32 rows = ShadeSampleRows(s);
  std::vector<uint32> expected(size_t(s) * size_t(rows));
  const auto colors = DefaultGraphColors();
  ShadeSample(38.5f, 38.5f, colors.data(), expected.data(), s, s);
  // Shown at all: that must merely happen, within the patience. From then on a sample a pulse
  // scrolls in at the right edge (each pulse reads the memory once), so the test looks for a few
  // pulses and then compares: a graph that scrolls wrongly fails then, not once the same sample
  // has filled its whole width.
  constexpr int64 kFewPulses = 10;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::optional<int64> lookUntil;  // the read after which what shows is judged
  std::vector<std::vector<uint32>> newest;
  while (newest.empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the window never showed";
    // The label strip does not change while the total stays: found exactly, it places the
    // window in the screenshot.
    const Picture strip = StoreArea(main_, kStripWidth * s, kContentHeight * s);
    if (strip.pixels.front() != kStripPixel) continue;
    const int64 reads = memory_.Reads();
    const Screenshot shot = weston_->Screenshot();
    const auto found = Find(shot, strip);
    if (!found || found->first + width > shot.width) continue;
    if (!lookUntil) lookUntil = reads + kFewPulses;
    const auto [left, top] = *found;
    const auto shown = [&](int32 x, int32 y) {
      return shot.pixels[size_t(top + y) * size_t(shot.width) + size_t(left + x)];
    };
    // After the first sample (up from nothing) every one is the same; the third from the right
    // written means the two newest are steady ones.
    const bool threeWritten = shown(width - 3 * s, 0) != 0;
    if (!threeWritten && reads < *lookUntil) continue;
    ASSERT_TRUE(threeWritten) << kFewPulses << " pulses after the window showed, the third newest "
                              << "column is still unwritten: the samples do not scroll in from "
                              << "the right edge";
    newest.assign(2, {});
    for (int32 sample = 0; sample < 2; ++sample) {
      for (int32 y = 0; y < rows; ++y) {
        for (int32 k = 0; k < s; ++k) {
          newest[size_t(sample)].push_back(shown(width - (sample + 1) * s + k, y));
        }
      }
    }
  }
  EXPECT_EQ(newest[0], expected);
  EXPECT_EQ(newest[1], expected);
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowOnWaylandTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace kestrin::test
