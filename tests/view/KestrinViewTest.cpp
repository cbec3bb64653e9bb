#include "view/KestrinView.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/FakeSystemInfo.h"
#include "tests/support/GraphModel.h"
#include "tests/support/HeadlessTest.h"

namespace kestrin::test {
namespace {

constexpr int32 kColumns = KestrinView::kColumns;
constexpr int32 kRows = KestrinView::kRows;
constexpr int32 kPages = 32768;  // so a height in pixels is used pages / 256, exactly
const BRect kGraph(0, 0, kColumns - 1, kRows - 1);
const BRect kNewestColumn(kColumns - 1, 0, kColumns - 1, kRows - 1);

// The graph view itself, watched: the update areas the kit asks it to draw, and on request a
// Draw that paints nothing, so that whatever the kit does to the view on its own shows.
class WatchedGraph : public KestrinView {
 public:
  void Draw(BRect update) override {
    updates.push_back(update);
    if (!paintNothing) KestrinView::Draw(update);
  }

  std::vector<BRect> updates;
  bool paintNothing = false;
};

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

class KestrinViewTest : public HeadlessTest {
 protected:
  void SetUp() override {
    window_ = MakeWindow(kGraph.OffsetByCopy(100, 100));
    view_ = new WatchedGraph;
    window_->AddChild(view_);
    ShowAndDraw(window_);
  }

  // Each pulse samples the next height; the model follows.
  void Pulse(const std::vector<float>& heights) {
    for (float height : heights) {
      memory_.Set({kPages, static_cast<int32>(height * (kPages / kRows))});
      model_.Sample(height);
      display_.Pulse(window_, 1);
    }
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
    message.AddInt32(kControlValueField, value);
    window_->PostMessage(message, view_);
  }

  FakeSystemInfo memory_;
  BWindow* window_ = nullptr;
  WatchedGraph* view_ = nullptr;
  GraphModel model_;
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
  EXPECT_STREQ(view_->Name(), KestrinView::kName);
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

// A sample moves what is already on screen; only the column that came free is drawn, through
// the wrap of the ring as before it.
TEST_F(KestrinViewTest, EachPulseDrawsOnlyTheNewColumn) {
  for (float height : VariedHeights(kColumns + 2)) {
    view_->updates.clear();
    Pulse({height});
    ASSERT_EQ(view_->updates, std::vector<BRect>{kNewestColumn});
  }
  ExpectShowsTheModel();
}

// Draw covers every pixel of the view, so the kit must never erase it first (that would
// flicker): a redraw that paints nothing leaves the picture as it was.
TEST_F(KestrinViewTest, IsNeverErasedBeforeItDraws) {
  Pulse(VariedHeights(30));
  view_->paintNothing = true;
  Redraw();
  ExpectShowsTheModel();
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
  // Drawn again as a whole, the older columns keep the colours they were shaded in.
  Redraw();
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

// A picker dragged for three seconds, a colour message every pulse: the colours are handed on
// to be kept at once, then at most once a second, and the last change once more at the end.
TEST_F(KestrinViewTest, ColourChangesAreHandedOnAtMostOnceASecondAndOnceMoreAtTheEnd) {
  std::vector<KestrinView::Colors> kept;
  view_->WatchColors([&kept](const KestrinView::Colors& colors) { kept.push_back(colors); });
  const auto heights = VariedHeights(35);
  for (int32 i = 0; i < 35; ++i) {
    PostColor(kGraphTopColorMessage, static_cast<int32>(uint32(i) << 24));
    Pulse({heights[size_t(i)]});
  }
  ASSERT_EQ(kept.size(), 4u);  // pulses 1, 11, 21 and 31
  EXPECT_EQ(kept[3][2].red, 30);
  Pulse({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f});  // past the last second, with changes left
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept[4][2].red, 34);
  // Nothing left to keep: the end adds nothing.
  view_->KeepPendingColors();
  EXPECT_EQ(kept.size(), 5u);
  PostColor(kBackgroundTopColorMessage, 0x12345600);
  display_.Drain(window_);
  view_->KeepPendingColors();
  ASSERT_EQ(kept.size(), 6u);
  EXPECT_EQ(kept[5][0], (rgb_color{0x12, 0x34, 0x56, 255}));
  EXPECT_EQ(kept[5][2].red, 34);
}

// A share the test sets, with no total: read once a pulse.
class SetShare final : public KestrinValue {
 public:
  double Value() override {
    ++reads;
    return share;
  }

  double share = 0.0;
  int32 reads = 0;
};

// A second graph of another value beside the memory graph, in colours of its own: each shows its
// own samples, the memory graph reads only the machine's memory, the other only its value.
class TwoGraphsTest : public HeadlessTest {
 protected:
  void SetUp() override {
    window_ = MakeWindow(BRect(100, 100, 100 + 2 * kColumns - 1, 100 + kRows - 1));
    memoryGraph_ = new KestrinView;
    otherGraph_ = new KestrinView(value_, "Other");
    otherGraph_->MoveBy(kColumns, 0);
    window_->AddChild(memoryGraph_);
    window_->AddChild(otherGraph_);
    ShowAndDraw(window_);
  }

  // The graph goes before the value it reads.
  void TearDown() override {
    window_->Lock();
    window_->RemoveChild(otherGraph_);
    window_->Unlock();
    delete otherGraph_;
  }

  void Pulse(float memoryHeight, float otherHeight) {
    memory_.Set({kPages, static_cast<int32>(memoryHeight * (kPages / kRows))});
    value_.share = otherHeight / kRows;
    memoryModel_.Sample(memoryHeight);
    otherModel_.Sample(otherHeight);
    display_.Pulse(window_, 1);
  }

  FakeSystemInfo memory_;
  SetShare value_;
  BWindow* window_ = nullptr;
  KestrinView* memoryGraph_ = nullptr;
  KestrinView* otherGraph_ = nullptr;
  GraphModel memoryModel_;
  GraphModel otherModel_;
};

TEST_F(TwoGraphsTest, EachShowsItsOwnValueInItsOwnColours) {
  EXPECT_EQ(window_->FindView("Other"), otherGraph_);
  EXPECT_EQ(window_->FindView(KestrinView::kName), memoryGraph_);
  BMessage red(kGraphTopColorMessage);
  red.AddInt32(kControlValueField, static_cast<int32>(0xFF000000u));
  window_->PostMessage(red, otherGraph_);
  display_.Drain(window_);
  otherModel_.SetColor(2, KestrinColor(255, 0, 0));

  const int64 memoryReadsBefore = memory_.Reads();
  const auto heights = VariedHeights(kColumns + 50);
  for (size_t i = 0; i < heights.size(); ++i) Pulse(heights[i], heights[heights.size() - 1 - i]);
  EXPECT_EQ(memory_.Reads() - memoryReadsBefore, static_cast<int64>(heights.size()));
  EXPECT_EQ(value_.reads, static_cast<int32>(heights.size()));
  EXPECT_EQ(display_.Pixels(window_, kGraph), memoryModel_.Screen());
  EXPECT_EQ(display_.Pixels(window_, kGraph.OffsetByCopy(kColumns, 0)), otherModel_.Screen());
}

// A share with the total it is a share of, both from one reading the test sets.
class SetShareOfTotal final : public KestrinValue {
 public:
  double Value() override { return Sample().share; }
  KestrinSample Sample() override {
    ++reads;
    return sample;
  }

  KestrinSample sample{0.5, 0};
  int32 reads = 0;
};

// The total comes from the value's own reading, with no read of its own, and is passed on only
// when it changes.
TEST(GraphOfATotalTest, HearsEachNewTotalFromThePulseThatReadsIt) {
  SetShareOfTotal value;
  HeadlessDisplay display;
  {
    BApplication application("application/x-vnd.kestrin-test");
    BWindow* window = new BWindow(kGraph, "Test", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
    auto* graph = new KestrinView(value, "Share");
    std::vector<int64> heard;
    graph->WatchTotal(10, [&heard](int64 total) { heard.push_back(total); });
    window->AddChild(graph);
    window->Show();
    display.Drain(window);
    for (const int64 total : {10, 10, 12, 12, 12, 7, 10}) {
      value.sample.total = total;
      display.Pulse(window, 1);
    }
    EXPECT_EQ(heard, (std::vector<int64>{12, 7, 10}));
    EXPECT_EQ(value.reads, 7);
  }
}

// The window's own thread, so that a sender can wait for the answer.
class KestrinViewThreadedTest : public HeadlessTest {
 protected:
  KestrinViewThreadedTest() : HeadlessTest(HeadlessDisplay::Loop::Threaded) {}

  FakeSystemInfo memory_{system_info{kPages, 0}};
};

// What the view does not know goes on to BView, which tells a waiting sender so.
TEST_F(KestrinViewThreadedTest, LeavesMessagesItDoesNotKnowToBView) {
  BWindow* window = MakeWindow(kGraph);
  auto* view = new KestrinView;
  window->AddChild(view);
  window->Show();
  for (const uint32 what : {FourCharCode("col0"), FourCharCode("col5"), uint32(0)}) {
    BMessage reply;
    EXPECT_EQ(window->SendMessage(BMessage(what), &reply, view), B_MESSAGE_NOT_UNDERSTOOD)
        << std::hex << what;
  }
}

}  // namespace
}  // namespace kestrin::test
