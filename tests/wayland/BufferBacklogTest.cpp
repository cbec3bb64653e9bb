// A window's buffers on Wayland take turns in whatever order the compositor releases them, and a
// buffer may miss any number of cycles. However they are picked, the buffer brought up to date
// holds the backing store exactly (opaque), scrolls through a turned ring included; and one that
// missed more than a cycle copies each pixel it lacks once, from the store.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "platform/private/BackingStore.h"
#include "platform/private/DisplayBackend.h"
#include "platform/wayland/BufferBacklog.h"

namespace kestrin::test {
namespace {

constexpr int32 kWidth = 40;
constexpr int32 kHeight = 12;
constexpr uint32 kOpaque = 0xFF000000u;
constexpr uint32 kSpoilt = 0x00FF00FFu;  // a colour no test draws
const IntRect kAll{0, 0, kWidth, kHeight};

struct Buffer {
  std::vector<uint32> pixels = std::vector<uint32>(size_t(kWidth) * kHeight, 0xDEADBEEFu);
  BufferBacklog backlog{kAll};
  PixelStore View() { return {pixels.data(), kWidth, kHeight, kWidth, {}, 0}; }
};

// A surface with three buffers; each present hands the damage to all of them and brings the
// one `pick` names up to date: from the buffer shown last where it can, as the Wayland
// surface does, from the store otherwise.
class BufferedSurface final : public DisplaySurface {
 public:
  int EventDescriptor() const override { return -1; }
  SurfaceWait BeforeSleep(bigtime_t) override { return {}; }
  void ReadEvents(SurfaceEvents&, bool) override {}
  PixelStore Store() override { return {store_.data(), kWidth, kHeight, kWidth, {}, 0}; }
  void Resize(int32, int32) override {}
  void Present(const Damage& damage, const PixelStore& store) override {
    for (Buffer& buffer : buffers) buffer.backlog.Lacks(damage);
    Buffer& chosen = buffers[size_t(pick)];
    const std::vector<uint32> kept = store_;
    if (spoilUndrawn) Spoil(damage.Dirty(), store);
    if (shown != nullptr && chosen.backlog.CanCatchUpFrom(shown->backlog)) {
      chosen.backlog.CatchUpFrom(chosen.View(), shown->backlog, shown->View(), store, kOpaque);
      ++fromShown;
    } else {
      chosen.backlog.CatchUp(chosen.View(), store, kOpaque);
    }
    store_ = kept;
    shown = &chosen;
  }
  void Map() override {}
  void Unmap() override {}
  void Raise() override {}
  void SetTitle(const std::string&) override {}
  void MoveTo(int32, int32) override {}

  std::vector<uint32> store_ = std::vector<uint32>(size_t(kWidth) * kHeight, 0);
  std::array<Buffer, 3> buffers;
  Buffer* shown = nullptr;
  int pick = 0;
  int fromShown = 0;  // catch-ups from the buffer shown last
  // Each present spoils the store's pixels outside the cycle's drawing while the buffer catches
  // up (and puts them back after): any it reads show in the buffer.
  bool spoilUndrawn = false;

 private:
  static void Spoil(const PixelRegion& drawn, const PixelStore& store) {
    for (int32 y = 0; y < kHeight; ++y) {
      for (int32 x = 0; x < kWidth; ++x) {
        const bool wasDrawn = std::any_of(drawn.begin(), drawn.end(), [&](const IntRect& r) {
          return r.Contains(IntRect{x, y, x + 1, y + 1});
        });
        if (!wasDrawn) *store.At(x, y) = kSpoilt;
      }
    }
  }
};

// What a store shows, laid out as the content is, with every pixel opaque.
std::vector<uint32> Contents(const PixelStore& store) {
  std::vector<uint32> shown;
  for (int32 y = 0; y < kHeight; ++y) {
    for (int32 x = 0; x < kWidth; ++x) shown.push_back(*store.At(x, y) | kOpaque);
  }
  return shown;
}

// A strip chart's cycle (the band scrolled left, its new column drawn) or, now and then, a
// vertical copy or a fill elsewhere, or a cycle of two or three of these (several copies to
// replay), with buffers picked in a random order.
TEST(BufferBacklog, TheBufferBroughtUpToDateIsTheStoreWhateverTheOrder) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    BufferedSurface surface;
    BackingStore store;
    store.Attach(&surface);
    const IntRect band{3, 2, 35, 10};
    for (int cycle = 0; cycle < 60; ++cycle) {
      // Most cycles do one thing; some do several, and so carry several copies.
      const int steps = 1 + int(random() % 4 == 0) * int(1 + random() % 2);
      for (int step = 0; step < steps; ++step) {
        const uint32 tint = uint32(cycle * 3 + step);
        const int kind = int(random() % 6);
        if (kind < 4) {
          store.Move(band.Offset(1, 0) & band, -1, 0, true);
          store.Fill({band.right - 1, band.top, band.right, band.bottom}, 0x010000u * tint);
        } else if (kind == 4) {
          store.Move({0, 1, kWidth, kHeight}, 0, -1, false);
          store.Fill({0, kHeight - 1, kWidth, kHeight}, 0x000101u * tint);
        } else {
          const int32 x = int32(random() % kWidth);
          const int32 y = int32(random() % kHeight);
          store.Fill(IntRect{x, y, x + 5, y + 3} & kAll, 0x100000u + tint);
        }
      }
      // Any of the three: the one shown last (as when released early) as often as another.
      surface.pick = int(random() % 3);
      store.Present();
      Buffer& chosen = surface.buffers[size_t(surface.pick)];
      ASSERT_EQ(Contents(chosen.View()), Contents(store.Pixels()))
          << "seed " << seed << ", cycle " << cycle << ", buffer " << surface.pick;
      ASSERT_EQ(chosen.backlog.CyclesMissed(), 0);
    }
    EXPECT_GT(surface.fromShown, 0) << "seed " << seed;
  }
}

// Compositors that hold the buffer shown until the next one is (weston's and sway's pixman
// renderers do) hand the two buffers back in turn. Each then catches up from the other, and
// nothing but the cycle's drawing is read from the store: a buffer that kept lacking what it
// took before (its backlog left uncleared) reads spoilt pixels and shows them.
TEST(BufferBacklog, BuffersTakenInTurnReadFromTheStoreOnlyTheCyclesDrawing) {
  BufferedSurface surface;
  BackingStore store;
  store.Attach(&surface);
  const IntRect band{3, 2, 35, 10};
  for (int cycle = 0; cycle < 20; ++cycle) {
    store.Move(band.Offset(1, 0) & band, -1, 0, true);
    store.Fill({band.right - 1, band.top, band.right, band.bottom}, 0x010203u * uint32(cycle));
    surface.pick = cycle % 2;
    // The first buffer shown catches up from the whole store; the second, new too, from it.
    surface.spoilUndrawn = cycle >= 1;
    store.Present();
    ASSERT_EQ(Contents(surface.buffers[size_t(surface.pick)].View()), Contents(store.Pixels()))
        << "cycle " << cycle;
  }
  EXPECT_EQ(surface.fromShown, 19);
}

// A buffer that missed cycles is not replayed cycle by cycle: what it lacks is pixels only, so
// that each is copied once. One that missed only this cycle replays its copy in place.
TEST(BufferBacklog, MissedCyclesBecomePixelsToTakeFromTheStore) {
  Damage scroll;
  scroll.RecordCopy({1, 0, kWidth, kHeight}, -1, 0);
  scroll.MarkDirty({kWidth - 1, 0, kWidth, kHeight});
  BufferBacklog backlog(kAll);
  std::vector<uint32> pixels(size_t(kWidth) * kHeight, 0);
  std::vector<uint32> storePixels(size_t(kWidth) * kHeight, 0x123456u);
  const PixelStore buffer{pixels.data(), kWidth, kHeight, kWidth, {}, 0};
  const PixelStore store{storePixels.data(), kWidth, kHeight, kWidth, {}, 0};
  backlog.CatchUp(buffer, store, kOpaque);
  EXPECT_EQ(backlog.CyclesMissed(), 0);
  backlog.Lacks(scroll);
  EXPECT_EQ(backlog.CyclesMissed(), 1);
  backlog.Lacks(scroll);
  backlog.Lacks(scroll);
  EXPECT_EQ(backlog.CyclesMissed(), 3);
  // The store changed everywhere a scroll reached: every pixel comes from it.
  std::fill(storePixels.begin(), storePixels.end(), 0x654321u);
  backlog.CatchUp(buffer, store, kOpaque);
  for (uint32 pixel : pixels) ASSERT_EQ(pixel, 0xFF654321u);
  EXPECT_TRUE(backlog.IsEmpty());
}

}  // namespace
}  // namespace kestrin::test
