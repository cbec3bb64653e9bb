// The readout's second line, who used the memory, in the program's main window on the headless
// display, from a tree in the shape of /proc the test makes: names of any bytes drawn safely and
// inside the box, and the graph exact outside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/MemoryUsersHistory.h"
#include "platform/text/DefaultFont.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/FakeProcTree.h"
#include "tests/support/Patience.h"

namespace {

using kestrin::test::FakeMachine;
using kestrin::test::kFedPages;
using kestrin::test::kGraphLeft;
using kestrin::test::MainWindowTest;

constexpr int32 kContentWidth = 638;
constexpr int32 kHeight = 128;
// 100 MB of its own, in the system's pages: the labels of 128 MB read megabytes.
const int64 kHundredMegabytes = 25600 / kestrin::test::kPageUnit;

struct HostileName {
  const char* what;
  std::string comm;   // as the process names itself
  std::string shown;  // as the readout draws it
};

void PrintTo(const HostileName& name, std::ostream* out) { *out << name.what; }

class WhoReadoutTest : public MainWindowTest {
 protected:
  struct DeviceBox {
    int32 left, top, right, bottom;
  };

  // The program's window, telling who of the tree the test made, beside a plain one.
  void StartWindows() {
    history_.emplace(machine_.Roots());
    memory_.Set({kFedPages, 0});
    auto* window = static_cast<KestrinMainWindow*>(BuildMainWindow());
    window->TellMemoryUsersOf(*history_);
    window->Show();
    display_.Drain(window);
    hovered_ = window;
    plain_ = BuildMainWindow();
    plain_->Show();
    display_.Drain(plain_);
  }

  void Sample(int64 used) {
    memory_.Set({kFedPages, used});
    display_.Pulse(hovered_);
    display_.Pulse(plain_);
  }
  std::vector<uint32> Store(BWindow* window) const {
    return display_.Pixels(window, BRect(0, 0, float(kContentWidth - 1), float(kHeight - 1)));
  }
  // Where the hovered window differs from the plain one: the readout, if any.
  std::optional<DeviceBox> Difference() const {
    const auto a = Store(hovered_);
    const auto b = Store(plain_);
    std::optional<DeviceBox> box;
    for (int32 i = 0; i < int32(a.size()); ++i) {
      if (a[size_t(i)] == b[size_t(i)]) continue;
      const int32 x = i % kContentWidth;
      const int32 y = i / kContentWidth;
      if (!box) box = DeviceBox{x, y, x, y};
      box = DeviceBox{std::min(box->left, x), std::min(box->top, y), std::max(box->right, x),
                      std::max(box->bottom, y)};
    }
    return box;
  }
  // Whether `text`, as the kit renders it, is drawn somewhere inside the box's frame.
  bool Shows(const DeviceBox& box, const std::string& text) const {
    kestrin::CoverageMask mask;
    kestrin::DefaultFont(1)->Render(text, mask);
    const auto pixels = Store(hovered_);
    const uint32 fill = pixels[size_t((box.top + 1) * kContentWidth + box.left + 1)];
    for (int32 top = box.top + 1; top + mask.Height() <= box.bottom; ++top) {
      for (int32 left = box.left + 1; left + mask.Width() <= box.right; ++left) {
        bool matches = true;
        for (int32 y = 0; y < mask.Height() && matches; ++y) {
          for (int32 x = 0; x < mask.Width() && matches; ++x) {
            const bool inked = pixels[size_t((top + y) * kContentWidth + left + x)] != fill;
            matches = mask.At(x, y) == 0 ? !inked : (mask.At(x, y) < 128 || inked);
          }
        }
        if (matches) return true;
      }
    }
    return false;
  }

  // Whether the difference is a framed box: its outermost columns and rows all the frame's
  // colour, so no text spills past it.
  bool IsFramed(const DeviceBox& box) const {
    const auto pixels = Store(hovered_);
    const auto at = [&](int32 x, int32 y) { return pixels[size_t(y * kContentWidth + x)]; };
    const uint32 ink = at(box.left, box.top);
    for (int32 y = box.top; y <= box.bottom; ++y) {
      if (at(box.left, y) != ink || at(box.right, y) != ink) return false;
    }
    for (int32 x = box.left; x <= box.right; ++x) {
      if (at(x, box.top) != ink || at(x, box.bottom) != ink) return false;
    }
    return true;
  }

  // Asks for the scan at start and waits for it, then hovers the newest columns.
  void HoverOnceScanned() {
    Sample(8192);
    const auto end = std::chrono::steady_clock::now() + kestrin::test::kPatience;
    while (history_->ScansDone() < 1 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(history_->ScansDone(), 1);
    for (int i = 0; i < 5; ++i) Sample(8192);
    display_.MouseMoved(hovered_, BPoint(float(kGraphLeft + 598), 64));
  }

  FakeMachine machine_;
  // Asked only by the hovered window's pulses and pointer events, which the test steps: none
  // come after the test's end, while the windows go with the application.
  std::optional<MemoryUsersHistory> history_;
  BWindow* hovered_ = nullptr;
  BWindow* plain_ = nullptr;
};

class HostileNameTest : public WhoReadoutTest, public testing::WithParamInterface<HostileName> {};

TEST_P(HostileNameTest, IsDrawnSafelyInsideTheBox) {
  machine_.Process(10, GetParam().comm, kHundredMegabytes);
  StartWindows();
  HoverOnceScanned();
  const std::optional<DeviceBox> box = Difference();
  ASSERT_TRUE(box.has_value()) << "no readout";
  // Two lines, within the graph: everything outside the box is the plain graph's.
  EXPECT_GT(box->bottom - box->top, 20);
  EXPECT_GE(box->left, kGraphLeft);
  EXPECT_LT(box->right, kGraphLeft + 598);
  EXPECT_TRUE(IsFramed(*box));
  EXPECT_TRUE(Shows(*box, GetParam().shown + " 100 MB")) << GetParam().shown;
}

// Three names as wide as names get: the line is cut to end in an ellipsis inside the box, which
// stays inside the graph.
TEST_F(WhoReadoutTest, ALineTooWideForTheGraphIsCutInsideTheBox) {
  for (int pid = 20; pid < 23; ++pid)
    machine_.Process(pid, std::string(1, char('A' + pid - 20)) + std::string(40, 'W'),
                     kHundredMegabytes * 2);
  StartWindows();
  HoverOnceScanned();
  const std::optional<DeviceBox> box = Difference();
  ASSERT_TRUE(box.has_value()) << "no readout";
  // Left of the hovered column, never over it.
  EXPECT_GE(box->left, kGraphLeft);
  EXPECT_LT(box->right, kGraphLeft + 598);
  EXPECT_TRUE(IsFramed(*box)) << "the text spills out of the box";
  EXPECT_TRUE(Shows(*box, "A" + std::string(22, 'W') + "… 200 MB"));
}

std::string Wide(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\u4E2D";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    testing::Values(
        HostileName{"Plain", "cc1plus", "cc1plus"},
        HostileName{"FifteenBytes", "abcdefghijklmno", "abcdefghijklmno"},
        HostileName{"ControlBytes", std::string("a\x01\x1b[31mb", 8), "a\uFFFD\uFFFD[31mb"},
        HostileName{"InvalidUtf8", "x\xff\xc3(y", "x\uFFFD\uFFFD(y"},
        HostileName{"RightToLeftOverride", "evil\u202Etxt.exe", "eviltxt.exe"},
        HostileName{"Escapes", "\\x2d\\n%s%n", "\\x2d\\n%s%n"},
        HostileName{"LongWide", Wide(40), Wide(23) + "\u2026"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
