// A graph that runs for weeks must not touch the heap on its ten pulses a second: once warm,
// sampling, shading, scrolling, drawing and presenting a pulse allocate nothing.

#include <gtest/gtest.h>

#include "tests/reliability/HeadlessGraph.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/FakeProcTree.h"
#include "platform/MemoryUsersHistory.h"

#include <optional>

namespace reliability {
namespace {

using kestrin::test::CurrentHeapCounts;
using kestrin::test::HeapCounts;

// Past two wraps of the ring, so every lazily made buffer of the loop exists already.
constexpr int32 kWarmUpPulses = 1300;
constexpr int32 kCountedPulses = 3000;

TEST_F(HeadlessGraph, SteadyPulsesAllocateNothing) {
  const int64 readsBefore = memory_.Reads();
  Pulse(kWarmUpPulses);
  const HeapCounts before = CurrentHeapCounts();
  for (int32 i = 0; i < kCountedPulses; ++i) Pulse();
  const HeapCounts after = CurrentHeapCounts();
  EXPECT_EQ(memory_.Reads() - readsBefore, kWarmUpPulses + kCountedPulses);  // each really sampled
  EXPECT_EQ(after.allocations - before.allocations, 0)
      << "allocations over " << kCountedPulses << " pulses";
}

// Under the pointer the readout is laid out, rendered and drawn anew on every pulse, and still
// the pulses leave the heap alone, wherever the pointer moved between them (on the graph, over
// the label strip). The moves themselves are the test display's input, not counted.
TEST_F(HeadlessGraph, PulsesUnderThePointerAllocateNothing) {
  Pulse(kWarmUpPulses);
  display_.MouseMoved(window_, BPoint(kGraphLeft + 300, 64));
  Pulse(kWarmUpPulses);
  int64 allocations = 0;
  for (int32 i = 0; i < kCountedPulses; ++i) {
    if (i % 10 == 0) {
      display_.MouseMoved(window_, BPoint(float(kGraphLeft + (i / 10) % 600), float(i % 128)));
    }
    if (i % 100 == 0) display_.MouseMoved(window_, BPoint(10, 60));
    const HeapCounts before = CurrentHeapCounts();
    Pulse();
    allocations += CurrentHeapCounts().allocations - before.allocations;
  }
  EXPECT_EQ(allocations, 0) << "allocations over " << kCountedPulses << " pulses";
}

// What colour messages allocate is gone again once they were handled (past the first few, which
// may leave the queue with room it keeps), and the pulses after them are as free of the heap as
// before.
TEST_F(HeadlessGraph, ColourMessagesLeaveNothingBehind) {
  const auto postColours = [this](int32 count) {
    for (int32 i = 0; i < count; ++i) {
      BMessage message(kGraphTopColorMessage);
      message.AddInt32(kColorValueField, static_cast<int32>(0xFF000000u - i * 0x100u));
      window_->PostMessage(message, graph_);
      Pulse();
    }
  };
  Pulse(kWarmUpPulses);
  postColours(16);
  const HeapCounts warm = CurrentHeapCounts();
  postColours(1000);
  const HeapCounts handled = CurrentHeapCounts();
  Pulse(kCountedPulses);
  const HeapCounts after = CurrentHeapCounts();
  EXPECT_EQ(handled.liveBlocks, warm.liveBlocks);
  EXPECT_EQ(handled.liveBytes, warm.liveBytes);
  EXPECT_EQ(after.allocations - handled.allocations, 0);
}

// The program's window as start-up builds it, telling who used the memory: the pulses ask for
// scans as memory moves (about one a second here) and the readout's second line is written and
// drawn every pulse under the pointer, and still the window's thread leaves the heap alone. The
// scans, on their own thread, reuse their buffers on a tree like the last.
class HeadlessGraphTellingWho : public HeadlessGraph {
 protected:
  void SetUp() override {
    for (int pid = 1; pid <= 50; ++pid) {
      std::string name = "p";
      name += std::to_string(pid % 7);
      machine_.Process(pid, name, pid);
    }
    history_.emplace(machine_.Roots());
    memory_.Set({kestrin::test::kFedPages, 0});
    auto* window = static_cast<KestrinMainWindow*>(BuildMainWindow());
    window->TellMemoryUsersOf(*history_);
    window->Show();
    display_.Drain(window);
    window_ = window;
    graph_ = GraphOf(window_);
  }

  kestrin::test::FakeMachine machine_;
  std::optional<MemoryUsersHistory> history_;  // stepped by the test alone, as the window is
};

TEST_F(HeadlessGraphTellingWho, PulsesUnderThePointerAllocateNothing) {
  display_.MouseMoved(window_, BPoint(10, 60));
  Pulse(kWarmUpPulses);
  ASSERT_GT(history_->ScansDone(), 0);
  const int64 scansBefore = history_->ScansDone();
  int64 allocations = 0;
  for (int32 i = 0; i < kCountedPulses; ++i) {
    if (i % 10 == 0) {
      display_.MouseMoved(window_, BPoint(float(kGraphLeft + (i / 10) % 600), float(i % 128)));
    }
    const HeapCounts before = CurrentHeapCounts();
    Pulse();
    allocations += CurrentHeapCounts().allocations - before.allocations;
  }
  EXPECT_EQ(allocations, 0) << "allocations over " << kCountedPulses << " pulses";
  EXPECT_GT(history_->ScansDone(), scansBefore) << "no scan while counting";
}

}  // namespace
}  // namespace reliability
