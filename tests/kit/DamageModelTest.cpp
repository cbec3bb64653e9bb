// The kit's bookkeeping of stale pixels against the plainest model of it: a mask of pixels, and
// a screen that replays the recorded copies and then takes the dirty pixels from the store.
// Random operations, many seeds: a region that lost a rectangle, or a copy whose destination was
// not marked, leaves a pixel of the screen different from the store.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/private/PixelRegion.h"

namespace kestrin {
namespace {

constexpr int32 kWidth = 48;
constexpr int32 kHeight = 24;

struct Grid {
  std::vector<uint32> pixels = std::vector<uint32>(size_t(kWidth) * kHeight, 0);
  uint32& At(int32 x, int32 y) { return pixels[size_t(y) * kWidth + size_t(x)]; }
};

IntRect RandomRect(std::mt19937& random) {
  std::uniform_int_distribution<int32> x(0, kWidth - 1);
  std::uniform_int_distribution<int32> y(0, kHeight - 1);
  std::uniform_int_distribution<int32> size(1, 12);
  const int32 left = x(random);
  const int32 top = y(random);
  return IntRect{left, top, left + size(random), top + size(random)} &
         IntRect{0, 0, kWidth, kHeight};
}

// Moves the pixels of `source` by (dx, dy) within the grid, as a window's store and an X server
// do: the source is read whole before anything is written.
void CopyPixels(Grid& grid, const IntRect& source, int32 dx, int32 dy) {
  const Grid before = grid;
  const IntRect target = source.Offset(dx, dy) & IntRect{0, 0, kWidth, kHeight};
  for (int32 y = target.top; y < target.bottom; ++y) {
    for (int32 x = target.left; x < target.right; ++x) {
      grid.At(x, y) = const_cast<Grid&>(before).At(x - dx, y - dy);
    }
  }
}

TEST(DamageModel, ARegionCoversEveryPixelIncludedInItWhateverItMerges) {
  for (uint32 seed = 0; seed < 200; ++seed) {
    std::mt19937 random(seed);
    PixelRegion region;
    std::vector<bool> included(size_t(kWidth) * kHeight, false);
    const int operations = 1 + int(seed % 24);
    for (int i = 0; i < operations; ++i) {
      const IntRect r = RandomRect(random);
      region.Include(r);
      for (int32 y = r.top; y < r.bottom; ++y) {
        for (int32 x = r.left; x < r.right; ++x) included[size_t(y) * kWidth + size_t(x)] = true;
      }
    }
    for (int32 y = 0; y < kHeight; ++y) {
      for (int32 x = 0; x < kWidth; ++x) {
        if (included[size_t(y) * kWidth + size_t(x)]) {
          ASSERT_TRUE(region.Intersects({x, y, x + 1, y + 1}))
              << "seed " << seed << ": pixel (" << x << ", " << y << ") was lost";
        }
      }
    }
    size_t count = 0;
    for (const IntRect& r : region) {
      ASSERT_FALSE(r.IsEmpty());
      ++count;
    }
    EXPECT_LE(count, PixelRegion::kCapacity);
  }
}

// Nine rectangles that touch nothing: the region keeps all of their pixels at its capacity.
TEST(DamageModel, NineDisjointRectanglesStayCovered) {
  PixelRegion region;
  for (int32 i = 0; i < 9; ++i) region.Include({i * 5, i * 2, i * 5 + 2, i * 2 + 1});
  for (int32 i = 0; i < 9; ++i) {
    EXPECT_TRUE(region.Intersects({i * 5, i * 2, i * 5 + 1, i * 2 + 1})) << "rectangle " << i;
  }
}

TEST(DamageModel, AScreenThatReplaysTheCopiesAndTakesTheDirtyPixelsEqualsTheStore) {
  for (uint32 seed = 0; seed < 300; ++seed) {
    std::mt19937 random(seed);
    Grid store;
    Grid screen;
    uint32 next = 1;
    // The two start out the same, with distinct pixels so that a wrong copy shows.
    for (uint32& pixel : store.pixels) pixel = next++;
    screen = store;
    Damage damage;
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_int_distribution<int32> shift(-6, 6);
    const int operations = 1 + int(seed % 20);  // up to twice as many copies as are kept
    for (int i = 0; i < operations; ++i) {
      const IntRect r = RandomRect(random);
      if (kind(random) == 0) {
        for (int32 y = r.top; y < r.bottom; ++y) {
          for (int32 x = r.left; x < r.right; ++x) store.At(x, y) = next++;
        }
        damage.MarkDirty(r);
      } else {
        const int32 dx = shift(random);
        const int32 dy = shift(random);
        // Clipped as the kit clips a copy: source and destination both inside the window.
        const IntRect source = r & IntRect{0, 0, kWidth, kHeight}.Offset(-dx, -dy);
        if (source.IsEmpty()) continue;
        CopyPixels(store, source, dx, dy);
        damage.RecordCopy(source, dx, dy);
      }
    }
    for (const Damage::Copy* copy = damage.CopiesBegin(); copy != damage.CopiesEnd(); ++copy) {
      CopyPixels(screen, copy->source, copy->dx, copy->dy);
    }
    for (const IntRect& r : damage.Dirty()) {
      for (int32 y = r.top; y < r.bottom; ++y) {
        for (int32 x = r.left; x < r.right; ++x) screen.At(x, y) = store.At(x, y);
      }
    }
    ASSERT_EQ(screen.pixels, store.pixels) << "seed " << seed << ", " << operations << " operations";
  }
}

}  // namespace
}  // namespace kestrin
