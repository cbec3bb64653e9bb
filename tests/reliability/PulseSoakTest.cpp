// Many pulses with colour messages (and a few that only look like them) interleaved at random,
// against a model of the ring: every pulse shows the newest column at the right edge, the whole
// graph matches the model at checkpoints and after repaints at random ring positions, and the
// heap holds no more at the end than after the warm-up. 20,000 pulses here, 1,000,000 under
// `make soak`.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/HeadlessGraph.h"
#include "tests/reliability/SoakScale.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GraphModel.h"

namespace reliability {
namespace {

using kestrin::test::CurrentHeapCounts;
using kestrin::test::HeapCounts;

constexpr int32 kColumns = KestrinView::kColumns;
constexpr int32 kRows = KestrinView::kRows;
const BRect kGraphArea(kGraphLeft, 0, kGraphLeft + kColumns - 1, kRows - 1);
const BRect kNewestColumn(kGraphLeft + kColumns - 1, 0, kGraphLeft + kColumns - 1, kRows - 1);

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers keep freed memory in quarantine
#else
constexpr bool kSanitized = false;
#endif

class PulseSoak : public HeadlessGraph {
 protected:
  // A burst of up to three messages: mostly colour messages, some codes next to them that are
  // not, some without the value or with a value of the wrong type (the view then reads 0).
  void PostRandomMessages() {
    const int32 count = std::uniform_int_distribution<int32>(1, 3)(random_);
    for (int32 i = 0; i < count; ++i) {
      const uint32 what = kBackgroundTopColorMessage - 1 +
                          std::uniform_int_distribution<uint32>(0, 5)(random_);  // col0..col5
      const auto value = static_cast<int32>(random_());
      BMessage message(what);
      int32 found = 0;
      switch (random_() % 8) {
        case 0: break;  // no value
        case 1: message.AddString(kColorValueField, "0xFF000000"); break;
        default: message.AddInt32(kColorValueField, value); found = value;
      }
      window_->PostMessage(message, graph_);
      pending_.push_back({what, found});
    }
  }

  // What the view does with a message that reached it.
  void Receive(uint32 what, int32 valueFound) {
    const uint32 slot = what - kBackgroundTopColorMessage;
    if (slot <= 3) model_.SetColor(slot, KestrinColor(static_cast<long>(valueFound)));
  }

  // One cycle: the queued messages reach the view in order, then the pulse samples and shades.
  void PulseOnce() {
    for (const auto& [what, value] : pending_) Receive(what, value);
    pending_.clear();
    model_.Sample(static_cast<float>(nextUsedPages_) / kPagesPerPixel);
    Pulse();
  }

  void Run(int64 pulses) {
    for (int64 pulse = 0; pulse < pulses; ++pulse) {
      if (random_() % 16 == 0) PostRandomMessages();
      PulseOnce();
      ASSERT_EQ(display_.Pixels(window_, kNewestColumn), model_.NewestColumn())
          << "pulse " << pulse << ", write column " << model_.WriteColumn();
      if (random_() % 997 == 0) {
        // A full repaint at whatever ring position this is: Draw in its two pieces.
        window_->Lock();
        graph_->Invalidate();
        window_->Unlock();
        display_.Drain(window_);
        ASSERT_EQ(display_.Pixels(window_, kGraphArea), model_.Screen()) << "pulse " << pulse;
      }
    }
    ASSERT_EQ(display_.Pixels(window_, kGraphArea), model_.Screen());
    ASSERT_EQ(display_.ScreenPixels(window_, kGraphArea), model_.Screen());
  }

  std::mt19937 random_{20240611};
  std::vector<std::pair<uint32, int32>> pending_;
  kestrin::test::GraphModel model_;
};

TEST_F(PulseSoak, EveryColumnIsRewrittenInTurnAndNothingGrows) {
  const int64 pulses = SoakScaled<int64>(20'000, 1'000'000);
  Run(3 * kColumns);  // warm: every buffer of the loop and of the message queue exists
  const HeapCounts warm = CurrentHeapCounts();
  const long warmKilobytes = ResidentKilobytes();

  Run(pulses);

  const HeapCounts end = CurrentHeapCounts();
  EXPECT_EQ(end.liveBlocks, warm.liveBlocks);
  EXPECT_EQ(end.liveBytes, warm.liveBytes);
  const long endKilobytes = ResidentKilobytes();
  RecordProperty("resident_kB_after_warm_up", std::to_string(warmKilobytes));
  RecordProperty("resident_kB_at_end", std::to_string(endKilobytes));
  if (!kSanitized) {
    EXPECT_LE(endKilobytes - warmKilobytes, 256) << "resident memory grew";
  }
  std::printf("%lld pulses: live heap blocks %ld -> %ld, resident %ld kB -> %ld kB\n",
              static_cast<long long>(pulses), warm.liveBlocks, end.liveBlocks, warmKilobytes,
              endKilobytes);
}

}  // namespace
}  // namespace reliability
