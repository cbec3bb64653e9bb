#include "view/KestrinView.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "core/ShadeColumn.h"
#include "platform/Application.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"
#include "platform/testing/HeadlessDisplay.h"

namespace {

constexpr int32 kColumns = KestrinView::kColumns;
constexpr int32 kRows = KestrinView::kRows;
constexpr int32 kPages = 32768;  // so a height in pixels is used pages / 256, exactly
const BRect kGraph(0, 0, kColumns - 1, kRows - 1);

// The memory shares the next samples read, as heights in pixels; the last one repeats.
struct MemoryFeed {
  std::vector<float> heights;
  size_t next = 0;
};
MemoryFeed feed;

void FeedSource(system_info& info) {
  const float height =
      feed.heights.empty() ? 0.0f : feed.heights[std::min(feed.next, feed.heights.size() - 1)];
  ++feed.next;
  info.max_pages = kPages;
  info.used_pages = static_cast<int32>(height * (kPages / kRows));
}

std::array<KestrinColor, 4> DefaultColors() {
  return {KestrinColor(255, 255, 255), KestrinColor(255, 203, 0), KestrinColor(51, 102, 153),
          KestrinColor(0, 0, 0)};
}

// What the graph must show: the history as a ring of shaded columns, oldest at the left.
class RingModel {
 public:
  void Sample(float height) {
    ShadeColumn(lastHeight_, height, colors_.data(), &ring_[writeColumn_], kColumns);
    lastHeight_ = height;
    writeColumn_ = (writeColumn_ + 1) % kColumns;
  }
  void SetColor(uint32 slot, KestrinColor color) { colors_[slot] = color; }

  std::vector<uint32> Screen() const {
    std::vector<uint32> screen(ring_.size());
    for (int32 y = 0; y < kRows; ++y) {
      for (int32 x = 0; x < kColumns; ++x) {
        screen[y * kColumns + x] = ring_[y * kColumns + (writeColumn_ + x) % kColumns];
      }
    }
    return screen;
  }

 private:
  std::vector<uint32> ring_ = std::vector<uint32>(kColumns * kRows, 0);  // a new bitmap is black
  int32 writeColumn_ = 0;
  float lastHeight_ = 0.0f;
  std::array<KestrinColor, 4> colors_ = DefaultColors();
};

std::array<uint32, kRows> Shaded(float previous, float next) {
  std::array<uint32, kRows> column{};
  ShadeColumn(previous, next, DefaultColors().data(), column.data(), 1);
  return column;
}

// The first column whose pixels differ, to make a failure readable.
std::optional<int32> FirstDifferentColumn(const std::vector<uint32>& got,
                                          const std::vector<uint32>& want) {
  for (int32 x = 0; x < kColumns; ++x) {
    for (int32 y = 0; y < kRows; ++y) {
      if (got[y * kColumns + x] != want[y * kColumns + x]) return x;
    }
  }
  return std::nullopt;
}

class KestrinViewTest : public testing::Test {
 protected:
  void SetUp() override {
    feed = {};
    kestrin::SetSystemInfoSource(FeedSource);
    window_ = new BWindow(kGraph.OffsetByCopy(100, 100), "Graph", B_TITLED_WINDOW_LOOK,
                          B_NORMAL_WINDOW_FEEL, 0);
    view_ = new KestrinView;
    window_->AddChild(view_);
    window_->Show();
    display_.Drain(window_);
  }
  void TearDown() override { kestrin::SetSystemInfoSource(nullptr); }

  // Each pulse samples the next height of the feed; the model follows.
  void Pulse(const std::vector<float>& heights) {
    feed.heights = heights;
    feed.next = 0;
    for (float height : heights) model_.Sample(height);
    display_.Pulse(window_, static_cast<int32>(heights.size()));
  }

  // The whole view drawn again by its own Draw, not re-presented from the store.
  void Redraw() {
    window_->Lock();
    view_->Invalidate();
    window_->Unlock();
    display_.Drain(window_);
  }

  std::vector<uint32> Shown() const { return display_.Pixels(window_, kGraph); }
  uint32 At(int32 x, int32 y) const { return display_.Pixel(window_, x, y); }

  void ExpectShowsTheModel() const {
    const auto column = FirstDifferentColumn(Shown(), model_.Screen());
    EXPECT_FALSE(column.has_value()) << "first wrong column: " << column.value_or(-1);
  }

  void PostColor(uint32 what, int32 value) {
    BMessage message(what);
    message.AddInt32("be:value", value);
    window_->PostMessage(message, view_);
  }

  kestrin::HeadlessDisplay display_;
  BApplication application_{"application/x.vnd.quonfel.kestrin-view-test"};
  BWindow* window_ = nullptr;
  KestrinView* view_ = nullptr;
  RingModel model_;
};

std::vector<float> VariedHeights(int32 count) {
  std::vector<float> heights;
  for (int32 i = 0; i < count; ++i) {
    heights.push_back(static_cast<float>((i * 7919) % (kPages + 1)) / (kPages / kRows));
  }
  return heights;
}

TEST_F(KestrinViewTest, IsSixHundredByOneTwentyEightAndPulsesTenTimesASecond) {
  EXPECT_EQ(view_->Bounds(), kGraph);
  EXPECT_STREQ(view_->Name(), "Kestrin View");
  EXPECT_EQ(view_->Flags(), B_WILL_DRAW | B_PULSE_NEEDED);
  EXPECT_EQ(window_->PulseRate(), 100000);
  // Nothing sampled yet: the whole graph is the new, black bitmap.
  EXPECT_EQ(Shown(), std::vector<uint32>(kColumns * kRows, 0));
}

TEST_F(KestrinViewTest, TwoPulsesShadeTheFirstTwoColumnsAndShowThemAtTheRightEdge) {
  Pulse({32.0f, 64.0f});
  const auto first = Shaded(0.0f, 32.0f);
  const auto second = Shaded(32.0f, 64.0f);
  for (int32 y = 0; y < kRows; ++y) {
    ASSERT_EQ(At(598, y), first[y]) << "row " << y;
    ASSERT_EQ(At(599, y), second[y]) << "row " << y;
    ASSERT_EQ(At(597, y), 0u) << "row " << y;
    ASSERT_EQ(At(0, y), 0u) << "row " << y;
  }
  // A full repaint (two pieces, ring columns 2-599 then 0-1) gives the same picture.
  Redraw();
  ExpectShowsTheModel();
}

TEST_F(KestrinViewTest, ScrollsColumnByColumnUntilTheRingWrapsAndAfter) {
  const auto heights = VariedHeights(601);
  Pulse({heights.begin(), heights.begin() + 599});
  ExpectShowsTheModel();  // the one unwritten column, 599, is still black at x = 0
  Pulse({heights.begin() + 599, heights.begin() + 600});  // shades column 599, wraps to 0
  ExpectShowsTheModel();
  Redraw();  // Draw with write column 0: the bitmap in one piece
  ExpectShowsTheModel();
  Pulse({heights.begin() + 600, heights.end()});  // column 0 again, from the last height on
  ExpectShowsTheModel();
  EXPECT_EQ(display_.ScreenPixels(window_, kGraph), Shown());
}

struct ColorMessageCase {
  uint32 what;
  int32 value;
  std::optional<uint32> slot;  // none: the message is not a colour message
  KestrinColor color;
};

void PrintTo(const ColorMessageCase& c, std::ostream* out) {
  *out << std::hex << "what 0x" << c.what << " value 0x" << c.value;
}

class KestrinViewColorTest : public KestrinViewTest,
                             public testing::WithParamInterface<ColorMessageCase> {};

TEST_P(KestrinViewColorTest, ChangesOnlyColumnsShadedAfterIt) {
  const ColorMessageCase& c = GetParam();
  const auto heights = VariedHeights(40);
  Pulse({heights.begin(), heights.begin() + 20});
  PostColor(c.what, c.value);
  display_.Drain(window_);
  ExpectShowsTheModel();  // nothing is redrawn by the message itself
  if (c.slot) model_.SetColor(*c.slot, c.color);
  Pulse({heights.begin() + 20, heights.end()});
  ExpectShowsTheModel();
}

INSTANTIATE_TEST_SUITE_P(
    Messages, KestrinViewColorTest,
    testing::Values(ColorMessageCase{FourCharCode("col1"), 0x00000000, 0u, KestrinColor(0, 0, 0)},
                    // The low byte of a control value is ignored.
                    ColorMessageCase{FourCharCode("col2"), 0x336699FF, 1u,
                                     KestrinColor(51, 102, 153)},
                    ColorMessageCase{FourCharCode("col3"), static_cast<int32>(0xFF000000u), 2u,
                                     KestrinColor(255, 0, 0)},
                    ColorMessageCase{FourCharCode("col4"), static_cast<int32>(0xFFFFFF00u), 3u,
                                     KestrinColor(255, 255, 255)},
                    ColorMessageCase{FourCharCode("col0"), 0x00FF0000, std::nullopt, {}},
                    ColorMessageCase{FourCharCode("col5"), 0x00FF0000, std::nullopt, {}},
                    ColorMessageCase{0, 0x00FF0000, std::nullopt, {}}));

}  // namespace
