// The shading keeps the pixels of rows wholly above or below the line per thread, keyed by the
// colours. Its columns must equal, word for word, those of the plain algorithm that mixes every
// row, whatever colours come in whatever order, on any thread: a memo that went stale would
// show here first.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "core/ShadeColumn.h"
#include "tests/support/PlainCoverage.h"

namespace {

using Colors = std::array<KestrinColor, 4>;
using Column = std::array<uint32_t, kShadeColumnRows>;

Column PlainColumn(float previous, float next, const Colors& c) {
  const double hi = std::max(previous, next);
  const double lo = std::min(previous, next);
  Column column{};
  for (int32_t row = 0; row < kShadeColumnRows; ++row) {
    const double upper = kShadeColumnRows - row;
    const double t = kestrin::test::PlainCoverage(lo, hi, upper);
    const auto u = static_cast<float>(upper / kShadeColumnRows);
    const float above = static_cast<float>(t);
    const float below = static_cast<float>(1.0 - t);
    const KestrinColor bottom = above * c[1] + below * c[3];
    const KestrinColor top = above * c[0] + below * c[2];
    column[row] = static_cast<uint32_t>(static_cast<unsigned long>(u * top + (1.0f - u) * bottom));
  }
  return column;
}

Column Shaded(float previous, float next, const Colors& colors) {
  Column column{};
  ShadeColumn(previous, next, colors.data(), column.data(), 1);
  return column;
}

class Inputs {
 public:
  explicit Inputs(uint32_t seed) : random_(seed) {}

  // Colours as the graph gets them (control values), and linear ones of any kind.
  Colors RandomColors() {
    Colors colors;
    for (KestrinColor& color : colors) {
      if (random_() % 4 != 0) {
        color = KestrinColor(static_cast<long>(random_()));
      } else {
        color = KestrinColor(Component(), Component(), Component());
      }
    }
    return colors;
  }

  // Mostly ordinary heights, with whole and half pixels (ties and level rows) and some outside
  // the graph.
  float Height() {
    switch (random_() % 4) {
      case 0: return static_cast<float>(random_() % 129);
      case 1: return static_cast<float>(random_() % 257) * 0.5f;
      case 2: return std::uniform_real_distribution<float>(-20.0f, 150.0f)(random_);
      default: return std::uniform_real_distribution<float>(0.0f, 128.0f)(random_);
    }
  }

  std::mt19937& Random() { return random_; }

 private:
  float Component() {
    switch (random_() % 6) {
      case 0: return -0.0f;
      case 1: return -std::uniform_real_distribution<float>(0.0f, 1.0f)(random_);
      case 2: return std::uniform_real_distribution<float>(1.0f, 3.0f)(random_);
      default: return std::uniform_real_distribution<float>(0.0f, 1.0f)(random_);
    }
  }

  std::mt19937 random_;
};

void ExpectSameColumns(float previous, float next, const Colors& colors) {
  ASSERT_EQ(Shaded(previous, next, colors), PlainColumn(previous, next, colors))
      << "heights " << previous << " to " << next;
}

TEST(ShadeColumnMemo, EqualsThePlainShadingWhateverTheColoursAndHeights) {
  Inputs inputs(7);
  for (int set = 0; set < 2000; ++set) {
    const Colors colors = inputs.RandomColors();
    for (int call = 0; call < 20; ++call)
      ExpectSameColumns(inputs.Height(), inputs.Height(), colors);
  }
}

// Each call with other colours than the last: the memo must follow every change, even of the
// last bit of one component, or of the sign of a zero.
TEST(ShadeColumnMemo, FollowsEveryChangeOfColour) {
  Inputs inputs(11);
  Colors colors = inputs.RandomColors();
  for (int call = 0; call < 20000; ++call) {
    Colors changed = colors;
    KestrinColor& color = changed[inputs.Random()() % 4];
    float* component = inputs.Random()() % 2 ? &color.green : &color.blue;
    switch (inputs.Random()() % 3) {
      case 0: *component = std::nextafter(*component, 2.0f); break;
      case 1: *component = *component == 0.0f ? -*component : 0.0f; break;
      default: changed = inputs.RandomColors();
    }
    ExpectSameColumns(0.0f, 0.0f, changed);  // every row from the memo
    ExpectSameColumns(inputs.Height(), inputs.Height(), changed);
    ExpectSameColumns(0.0f, 0.0f, colors);
    colors = changed;
  }
}

// Each thread has its own memo: threads shading with different colours don't disturb each other.
TEST(ShadeColumnMemo, ThreadsWithDifferentColoursKeepTheirOwn) {
  std::vector<std::thread> threads;
  std::array<int, 4> mismatches{};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mismatches] {
      Inputs inputs(100 + t);
      const Colors mine = inputs.RandomColors();
      for (int call = 0; call < 5000; ++call) {
        const float previous = inputs.Height(), next = inputs.Height();
        if (Shaded(previous, next, mine) != PlainColumn(previous, next, mine)) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, (std::array<int, 4>{}));
}

}  // namespace
