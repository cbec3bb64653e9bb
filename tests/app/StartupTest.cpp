#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/MemoryLabels.h"
#include "platform/StringView.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

using kestrin::test::MainWindowTest;

constexpr rgb_color kStripColor{255, 203, 0, 255};
constexpr uint32 kStripPixel = 0x00FFCB00;
// A pixel of the strip's colour either side of the labels.
const BRect kLabelFrames[3] = {BRect(1, 29, 36, 39), BRect(1, 61, 36, 71), BRect(1, 93, 36, 103)};

TEST_F(MainWindowTest, MainWindowIsTheGraphWithTheLabelStripAtItsLeft) {
  BWindow* window = StartMainWindow(32768);
  EXPECT_STREQ(window->Title(), "Kestrin");
  EXPECT_EQ(window->Frame(), BRect(100, 100, 737, 227));  // content 638 x 128
  EXPECT_EQ(window->Flags(), 0x00180042u);
  EXPECT_EQ(window->Look(), B_TITLED_WINDOW_LOOK);
  EXPECT_EQ(window->Feel(), B_NORMAL_WINDOW_FEEL);
  ASSERT_EQ(window->CountChildren(), 2);
  ASSERT_NE(GraphOf(window), nullptr);
  EXPECT_EQ(GraphOf(window)->Frame(), BRect(38, 0, 637, 127));

  BView* strip = StripOf(window);
  EXPECT_EQ(strip->Frame(), BRect(0, 0, 37, 127));
  EXPECT_EQ(strip->ViewColor(), kStripColor);
  ASSERT_EQ(strip->CountChildren(), 3);
  for (int32 i = 0; i < 3; ++i) {
    auto* label = dynamic_cast<BStringView*>(strip->ChildAt(i));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Frame(), kLabelFrames[i]);
    EXPECT_EQ(label->Alignment(), B_ALIGN_RIGHT);
  }
  // The strip is its colour wherever no glyph is: above, between and below the labels.
  for (int32 y : {0, 28, 40, 60, 72, 92, 104, 127}) {
    for (int32 x = 0; x < 38; ++x) {
      ASSERT_EQ(display_.Pixel(window, x, y), kStripPixel) << x << "," << y;
    }
  }
  // The graph has sampled nothing yet: black.
  EXPECT_EQ(display_.Pixel(window, 38, 0), 0u);
  EXPECT_EQ(display_.Pixel(window, 637, 127), 0u);
}

struct LabelCase {
  int64 maxPages;
  std::vector<std::string> texts;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.maxPages << " pages"; }

class StartupLabelTest : public MainWindowTest, public testing::WithParamInterface<LabelCase> {};

TEST_P(StartupLabelTest, LabelsThreeQuartersHalfAndQuarterOfMemory) {
  EXPECT_EQ(LabelTexts(StartMainWindow(GetParam().maxPages)), GetParam().texts);
}

INSTANTIATE_TEST_SUITE_P(
    PageCounts, StartupLabelTest,
    testing::Values(LabelCase{32768, {"96MB", "64MB", "32MB"}},
                    LabelCase{16383, {"47MB", "31MB", "15MB"}},
                    // 16 GB: four digits and "MB" fill all 38 columns of the strip at this
                    // size, leaving no margin.
                    LabelCase{4194304, {"12GB", "8GB", "4GB"}},
                    // What a 16 GB machine reports: 15.5 GB.
                    LabelCase{4075750, {"11.7GB", "7.8GB", "3.9GB"}},
                    // 4 TB: max_pages x 3 no longer fits 32 bits.
                    LabelCase{1 << 30, {"3TB", "2TB", "1TB"}},
                    // 16 and 24 TiB: the pages no longer fit 32 bits either. Four-digit
                    // gigabytes fill the strip as four-digit megabytes do.
                    LabelCase{int64{1} << 32, {"12TB", "8TB", "4TB"}},
                    LabelCase{int64{24} << 28, {"18TB", "12TB", "6TB"}},
                    // 2^60 kB (a zebibyte), the largest machine the labels are made for.
                    LabelCase{int64{1} << 58, {"768EB", "512EB", "256EB"}}));

// A 16 TiB machine with a quarter in use: the graph stands at a quarter of its height.
TEST_F(MainWindowTest, AMachineBeyondEightTebibytesIsGraphedAtItsTrueShare) {
  BWindow* window = StartMainWindow(int64{1} << 32);
  memory_.Set({int64{1} << 32, int64{1} << 30});
  display_.Pulse(window, 1);
  const auto column = kestrin::test::Shaded(0.0f, 32.0f);
  for (int32 y = 0; y < 128; ++y) ASSERT_EQ(display_.Pixel(window, 637, y), column[y]) << y;
}

std::vector<uint32> StripPixels(kestrin::HeadlessDisplay& display, BWindow* window) {
  std::vector<uint32> pixels;
  for (int32 y = 0; y < 128; ++y) {
    for (int32 x = 0; x < 38; ++x) pixels.push_back(display.Pixel(window, x, y));
  }
  return pixels;
}

// Memory added or taken away while the program runs (hotplug, a balloon driver): the pulse that
// reads the new total also remakes the labels, from that same reading.
TEST_F(MainWindowTest, TheLabelsFollowTheTotalAsThePulsesReadIt) {
  BWindow* grown = StartMainWindow(65536);
  const std::vector<uint32> grownStrip = StripPixels(display_, grown);
  BWindow* window = StartMainWindow(32768);
  const std::vector<uint32> startStrip = StripPixels(display_, window);
  ASSERT_NE(startStrip, grownStrip);

  const int64 readsBefore = memory_.Reads();
  memory_.Set({65536, 16384});
  display_.Pulse(window, 1);
  EXPECT_EQ(memory_.Reads() - readsBefore, 1) << "one reading a pulse, labels included";
  EXPECT_EQ(LabelTexts(window), (std::vector<std::string>{"192MB", "128MB", "64MB"}));
  EXPECT_TRUE(StripPixels(display_, window) == grownStrip) << "the new labels are not drawn";

  display_.Pulse(window, 3);
  EXPECT_EQ(memory_.Reads() - readsBefore, 4);
  EXPECT_TRUE(StripPixels(display_, window) == grownStrip);

  memory_.Set({32768, 16384});
  display_.Pulse(window, 1);
  EXPECT_EQ(LabelTexts(window), (std::vector<std::string>{"96MB", "64MB", "32MB"}));
  EXPECT_TRUE(StripPixels(display_, window) == startStrip);
}

// A label shows a text whole when its 38 columns equal the right end of the same text drawn,
// right-aligned, in a frame far wider than any label.
class LabelFitTest : public MainWindowTest {
 protected:
  void SetUp() override {
    window_ =
        new BWindow(BRect(0, 0, 239, 11), "Fit", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
    auto* background = new BView(BRect(0, 0, 239, 11), "", B_FOLLOW_NONE, 0);
    background->SetViewColor(kStripColor);
    wide_ = new BStringView(BRect(0, 0, 199, 10), "", "");
    narrow_ = new BStringView(BRect(202, 0, 239, 10), "", "");
    for (BStringView* label : {wide_, narrow_}) {
      label->SetAlignment(B_ALIGN_RIGHT);
      background->AddChild(label);
    }
    window_->AddChild(background);
    window_->Show();
  }

  // No ink left of the narrow label's width in the wide one, and the same pixels in both.
  bool ShownWhole(const std::string& text) {
    wide_->SetText(text.c_str());
    narrow_->SetText(text.c_str());
    display_.Drain(window_);
    for (int32 y = 0; y < 11; ++y) {
      for (int32 x = 0; x < 200; ++x) {
        const uint32 pixel = display_.Pixel(window_, x, y);
        if (x < 200 - 38 && pixel != kStripPixel) return false;
        if (x >= 200 - 38 && pixel != display_.Pixel(window_, x + 40, y)) return false;
      }
    }
    return true;
  }

  BWindow* window_ = nullptr;
  BStringView* wide_ = nullptr;
  BStringView* narrow_ = nullptr;
};

TEST_F(LabelFitTest, EveryLabelIsShownWholeFromSixtyFourMegabytesToAnExbibyte) {
  constexpr int64 kLargest = int64{1} << 58;  // 2^60 kB
  std::vector<int64> pageCounts{kLargest};
  for (double pages = 16384; pages < static_cast<double>(kLargest); pages *= 1.005) {
    pageCounts.push_back(static_cast<int64>(pages));
  }
  std::set<std::string> texts;
  for (int64 pages : pageCounts) {
    for (int64 megabytes : MemoryLabelMegabytes(pages)) {
      texts.insert(MemoryLabelText(megabytes, LabelFitsStrip));
    }
  }
  for (const std::string& text : texts) EXPECT_TRUE(ShownWhole(text)) << text;
  // The test itself can tell: the plain megabytes of a 16 GB machine are cut.
  EXPECT_FALSE(ShownWhole("12288MB"));
}

// A quit signal ends the program through its own loop, the way closing the window does; the
// alarm at the end of the grace ends it with 0 as well, but only as the last resort, and from
// outside the loop (here: not with the status the body returns after Run()).
TEST(QuitSignalsTest, EndTheApplicationsLoopWithoutWaitingForTheGrace) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    std::string runtime = (std::filesystem::temp_directory_path() / "kestrin-quit-XXXXXX").string();
    ASSERT_NE(mkdtemp(runtime.data()), nullptr);
    kestrin::test::ChildProcess program = kestrin::test::ChildProcess::Fork([&] {
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      kestrin::HeadlessDisplay display;
      KestrinApplication application;
      kill(getpid(), signal);
      application.Run();
      return 7;
    });
    const std::optional<int> status = program.WaitForExit();
    EXPECT_TRUE(kestrin::test::ExitedWith(status, 7)) << kestrin::test::DescribeStatus(status);
    std::filesystem::remove_all(runtime);
  }
}

}  // namespace
