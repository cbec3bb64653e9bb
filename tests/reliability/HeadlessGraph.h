#pragma once
// The program's main window on the stepped headless display, each pulse sampling the next value
// of a sequence of page counts that varies the graph's height on every sample.

#include "tests/support/MainWindowTest.h"

namespace reliability {

using kestrin::test::kFedPages;
using kestrin::test::kGraphLeft;
using kestrin::test::kPagesPerPixel;

class HeadlessGraph : public kestrin::test::MainWindowTest {
 protected:
  void SetUp() override {
    window_ = StartMainWindow();
    graph_ = GraphOf(window_);
    ASSERT_NE(graph_, nullptr);
  }

  // Each pulse samples nextUsedPages_, then the sequence moves on.
  void Pulse(int32 count = 1) {
    for (int32 pulse = 0; pulse < count; ++pulse) {
      memory_.Set({kFedPages, nextUsedPages_});
      display_.Pulse(window_, 1);
      nextUsedPages_ = (nextUsedPages_ + 7919) % (kFedPages + 1);
    }
  }

  BWindow* window_ = nullptr;
  KestrinView* graph_ = nullptr;
  int32 nextUsedPages_ = 0;
};

}  // namespace reliability
