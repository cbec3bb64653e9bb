// A strip chart's sideways scroll turns a ring of columns in the window's store instead of
// moving its pixels. Whatever else happens to the window meanwhile (drawing across the ring's
// seam, redraws, exposures, other copies that make the store lay the ring out flat again), the
// store holds what a plain store would and the screen shows it.

#include <random>

#include "tests/kit/KitTestSupport.h"

namespace kestrin::test {
namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 6;
constexpr int kLeft = 5;  // the chart's place in its window, beside a view that never moves

uint32 ColumnColor(int column) { return Word(uint8(column * 7), uint8(column * 3 + 40), 200); }

// The chart paints column x as ColumnColor(first + x); the model is what it should show.
class RingCase : public HeadlessTest {
 protected:
  void SetUp() override {
    window_ = MakeWindow(BRect(0, 0, kLeft + kWidth + 2, kHeight + 1));
    auto* strip = new ScriptedView(BRect(0, 0, kLeft - 1, kHeight + 1), 0, {1, 2, 3, 255});
    chart_ = new ScriptedView(BRect(kLeft, 1, kLeft + kWidth - 1, kHeight), B_WILL_DRAW);
    chart_->onDraw = [this](ScriptedView& v, BRect update) {
      for (int x = int(update.left); x <= int(update.right); ++x) {
        const uint32 word = ColumnColor(first_ + x);
        v.SetHighColor(uint8(word >> 16), uint8(word >> 8), uint8(word));
        v.FillRect(BRect(float(x), update.top, float(x), update.bottom));
        for (int y = int(update.top); y <= int(update.bottom); ++y) model_[y][x] = word;
      }
    };
    window_->AddChild(strip);
    window_->AddChild(chart_);
    ShowAndDraw(window_);
  }

  void Scroll() {
    ++first_;
    for (auto& row : model_) {
      for (int x = 0; x + 1 < kWidth; ++x) row[x] = row[x + 1];
    }
    chart_->CopyBits(BRect(1, 0, kWidth, kHeight - 1), BRect(0, 0, kWidth - 1, kHeight - 1));
  }

  void Fill(int left, int top, int right, int bottom, uint32 word) {
    chart_->SetHighColor(uint8(word >> 16), uint8(word >> 8), uint8(word));
    chart_->FillRect(BRect(float(left), float(top), float(right), float(bottom)));
    for (int y = std::max(top, 0); y <= std::min(bottom, kHeight - 1); ++y) {
      for (int x = std::max(left, 0); x <= std::min(right, kWidth - 1); ++x) model_[y][x] = word;
    }
  }

  // Up by one row: not a sideways scroll, so the ring is laid flat first.
  void CopyUp() {
    for (int y = 0; y + 1 < kHeight; ++y) model_[y] = model_[y + 1];
    chart_->CopyBits(BRect(0, 1, kWidth - 1, kHeight - 1), BRect(0, 0, kWidth - 1, kHeight - 2));
    // The last row has no source in the view; Draw() repaints it (into the model too).
  }

  std::vector<uint32> Model() const {
    std::vector<uint32> pixels;
    for (const auto& row : model_) pixels.insert(pixels.end(), row.begin(), row.end());
    return pixels;
  }

  BWindow* window_ = nullptr;
  ScriptedView* chart_ = nullptr;
  int first_ = 0;
  std::array<std::array<uint32, kWidth>, kHeight> model_{};
};

TEST_F(RingCase, StoreAndScreenStayWhatAPlainStoreWouldHold) {
  std::mt19937 random(11);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const BRect chart(kLeft, 1, kLeft + kWidth - 1, kHeight);
  const BRect all = window_->Bounds();
  for (int turn = 0; turn < 400; ++turn) {
    for (int scrolls = pick(0, 3); scrolls > 0; --scrolls) Scroll();
    switch (pick(0, 5)) {
      case 0: {
        const int left = pick(-2, kWidth), top = pick(-1, kHeight);
        Fill(left, top, left + pick(0, 12), top + pick(0, 4), Word(uint8(turn), 9, uint8(turn)));
        break;
      }
      case 1:
        chart_->Invalidate(BRect(float(pick(0, kWidth)), 0, float(pick(0, kWidth)), 5));
        break;
      case 2: display_.Expose(window_, BRect(float(pick(0, 30)), 0, float(pick(0, 30)), 7)); break;
      case 3: CopyUp(); break;
      default: break;
    }
    display_.Drain(window_);
    ASSERT_EQ(display_.Pixels(window_, chart), Model()) << "turn " << turn;
    ASSERT_EQ(display_.ScreenPixels(window_, all), display_.Pixels(window_, all))
        << "turn " << turn;
  }
  // The view beside the chart was never drawn over.
  EXPECT_EQ(display_.Pixel(window_, kLeft - 1, 3), Word(1, 2, 3));
}

}  // namespace
}  // namespace kestrin::test
