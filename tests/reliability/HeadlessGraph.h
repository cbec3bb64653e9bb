#pragma once
// The program's main window on the stepped headless display, with the memory share fed by the
// test: each sample reads the next value of a counter-driven sequence unless the test sets one.

#include <gtest/gtest.h>

#include "app/KestrinMainWindow.h"
#include "platform/Application.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"
#include "platform/testing/HeadlessDisplay.h"
#include "view/KestrinView.h"

namespace reliability {

// 32768 pages, so a height in pixels is exactly used pages / 256.
inline constexpr int32 kFedPages = 32768;
inline constexpr float kPagesPerPixel = float(kFedPages) / KestrinView::kRows;

// The used pages the next sample reads; the sequence varies the height on every sample.
inline int32 nextUsedPages = 0;
inline int32 samplesTaken = 0;
inline void FedSource(system_info& info) {
  info = {kFedPages, nextUsedPages};
  ++samplesTaken;
  nextUsedPages = (nextUsedPages + 7919) % (kFedPages + 1);
}

// Window coordinates of the graph inside the main window.
inline constexpr int32 kGraphLeft = 38;

class HeadlessGraph : public testing::Test {
 protected:
  void SetUp() override {
    nextUsedPages = 0;
    samplesTaken = 0;
    kestrin::SetSystemInfoSource(FedSource);
    window_ = BuildMainWindow();
    graph_ = dynamic_cast<KestrinView*>(window_->FindView("Kestrin View"));
    ASSERT_NE(graph_, nullptr);
    window_->Show();
    display_.Drain(window_);
  }
  void TearDown() override { kestrin::SetSystemInfoSource(nullptr); }

  void Pulse(int32 count = 1) { display_.Pulse(window_, count); }

  kestrin::HeadlessDisplay display_;
  BApplication application_{"application/x.vnd.quonfel.kestrin-reliability"};
  BWindow* window_ = nullptr;
  KestrinView* graph_ = nullptr;
};

}  // namespace reliability
