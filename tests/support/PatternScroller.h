#pragma once
// A strip chart for the kit's tests: columns painted from a pattern (each column's colour and one
// dark pixel follow from its number, so any column on screen tells which it is), scrolled left
// with CopyBits pulse after pulse and drawn afresh at the right; after `pulses` it stops and
// raises `done`.

#include "platform/View.h"
#include "platform/Window.h"
#include "tests/support/Signal.h"

namespace kestrin::test {

class PatternScroller : public BView {
 public:
  struct Options {
    bigtime_t interval = 1000;  // between pulses
    int pulses = 1;
    // Columns moved a pulse, one copy each: more than one has the display carry out a copy
    // before the exposure of the one before it has been read.
    int stepsPerPulse = 1;
  };

  PatternScroller(BRect frame, Options options, Signal& done)
      : BView(frame, "scroller", B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED),
        options_(options),
        left_(options.pulses),
        done_(done) {
    SetViewColor(B_TRANSPARENT_32_BIT);
  }

  static rgb_color ColumnColor(int column) {
    return rgb_color{uint8(column * 37), uint8(column * 11 + 80), uint8(255 - column * 5), 255};
  }

  void AttachedToWindow() override { Window()->SetPulseRate(options_.interval); }
  void Draw(BRect update) override {
    for (int x = int(update.left); x <= int(update.right); ++x) {
      const int column = first_ + x;
      SetHighColor(ColumnColor(column));
      FillRect(BRect(float(x), update.top, float(x), update.bottom));
      SetHighColor(0, 0, 0);
      StrokeLine(BPoint(float(x), float(column % 50)), BPoint(float(x), float(column % 50)));
    }
  }
  void Pulse() override {
    if (left_ == 0) return;
    for (int step = 0; step < options_.stepsPerPulse; ++step) {
      ++first_;
      CopyBits(Bounds().OffsetByCopy(1, 0), Bounds());
    }
    if (--left_ == 0) {
      Window()->SetPulseRate(0);
      done_.Raise();
    }
  }

 private:
  Options options_;
  int first_ = 0;
  int left_;
  Signal& done_;
};

}  // namespace kestrin::test
