// The table conversion out of linear light must give the byte of the exp/log conversion for
// every float. Under `make soak` that is checked for all 2^32 bit patterns; the normal suite
// checks every threshold with the floats around it, a dense sample of the rest, and the clamps.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "core/ChannelTable.h"
#include "core/GammaTransfer.h"
#include "tests/reliability/SoakScale.h"

namespace {

uint8 ExactByte(float linear) {
  return static_cast<uint8>(GammaTransfer::InvGamma(linear) * 255.0);
}

struct Mismatch {
  uint32 bits;
  int table;
  int exact;
};

// Compares the bit patterns first, first + stride, ... below end on every core; returns the
// first mismatch found (by any thread), or nothing.
std::vector<Mismatch> CompareBitPatterns(uint64 first, uint64 end, uint64 stride) {
  const uint64 steps = (end - first + stride - 1) / stride;
  const unsigned threads =
      steps < (1u << 20) ? 1u : std::max(1u, std::thread::hardware_concurrency());
  std::atomic<bool> found{false};
  std::vector<Mismatch> mismatches(threads, Mismatch{0, -1, -1});
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (uint64 step = t; step < steps && !found.load(std::memory_order_relaxed);
           step += threads) {
        const auto bits = static_cast<uint32>(first + step * stride);
        const float value = std::bit_cast<float>(bits);
        const uint8 table = DisplayByteOfLinear(value);
        const uint8 exact = ExactByte(value);
        if (table != exact) {
          mismatches[t] = Mismatch{bits, table, exact};
          found = true;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::erase_if(mismatches, [](const Mismatch& m) { return m.table < 0; });
  return mismatches;
}

void ExpectNoMismatch(const std::vector<Mismatch>& mismatches) {
  for (const Mismatch& m : mismatches) {
    ADD_FAILURE() << "float bits 0x" << std::hex << m.bits << std::dec << " ("
                  << std::bit_cast<float>(m.bits) << "): table " << m.table << ", exp/log "
                  << m.exact;
  }
}

constexpr uint64 kAllPatterns = uint64{1} << 32;
constexpr uint32 kBitsOfOne = 0x3F800000u;

TEST(DisplayByteTable, EqualsTheExpLogConversionForEveryFloat) {
  if (!SoakRequested()) GTEST_SKIP() << "all 2^32 floats only under make soak";
  ExpectNoMismatch(CompareBitPatterns(0, kAllPatterns, 1));
}

// In the normal suite: about a million floats spread evenly over (0, 1).
TEST(DisplayByteTable, EqualsTheExpLogConversionOnASpreadOfFloats) {
  ExpectNoMismatch(CompareBitPatterns(1, kBitsOfOne, 1009));
}

// Each threshold is a real step of the exact conversion: the float just below it gives one
// byte less. Around each, both conversions agree float by float.
TEST(DisplayByteTable, ThresholdsAreWhereTheExactByteStepsUp) {
  for (int byte = 1; byte <= 255; ++byte) {
    const float threshold = DisplayByteThreshold(byte);
    const float below = std::nextafter(threshold, 0.0f);
    EXPECT_EQ(ExactByte(threshold), byte) << "threshold of " << byte;
    EXPECT_EQ(ExactByte(below), byte - 1) << "below the threshold of " << byte;
    const uint32 bits = std::bit_cast<uint32>(threshold);
    ExpectNoMismatch(CompareBitPatterns(bits - 4096, uint64{bits} + 4096, 1));
  }
}

TEST(DisplayByteTable, ClampsAsInvGammaDoes) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float cases[] = {0.0f,
                         -0.0f,
                         -1e-30f,
                         -0.5f,
                         -kInf,
                         kInf,
                         1.0f,
                         1.5f,
                         2.0f,
                         std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::min(),
                         std::nextafter(1.0f, 0.0f),
                         std::numeric_limits<float>::quiet_NaN(),
                         -std::numeric_limits<float>::quiet_NaN()};
  for (const float value : cases) EXPECT_EQ(DisplayByteOfLinear(value), ExactByte(value)) << value;
}

}  // namespace
