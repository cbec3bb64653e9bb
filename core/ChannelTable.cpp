#include "core/ChannelTable.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>

#include "core/ColorTables.h"

namespace {

constexpr uint32 kBitsOfOne = 0x3F800000u;  // 1.0f
constexpr int kBucketShift = 16;
// Floats below 2^-24 all give byte 0: the first threshold, (1/255)^2.5, lies near 2^-20.
constexpr uint32 kFirstBucket = 0x33800000u >> kBucketShift;
constexpr uint32 kBucketCount = (kBitsOfOne >> kBucketShift) - kFirstBucket;
constexpr uint32 kNoStep = UINT32_MAX;

using Thresholds = std::array<uint32, 256>;

// What the buckets rely on: the thresholds rise, the first lies in the first bucket or above,
// and no bucket holds two of them.
constexpr bool BucketsHoldAtMostOneThreshold(const Thresholds& thresholds) {
  if (thresholds[1] < kFirstBucket << kBucketShift) return false;
  for (int byte = 1; byte < 255; ++byte) {
    if (thresholds[byte] >= thresholds[byte + 1]) return false;
    if (thresholds[byte] >> kBucketShift == thresholds[byte + 1] >> kBucketShift) return false;
  }
  return true;
}

class DisplayByteTable {
 public:
  constexpr explicit DisplayByteTable(const Thresholds& thresholds) : thresholds_(thresholds) {
    FillBuckets();
  }

  constexpr uint8 Byte(uint32 bits) const {
    const uint32 bucket = bits >> kBucketShift;
    if (bucket < kFirstBucket) return 0;
    const uint32 index = bucket - kFirstBucket;
    return static_cast<uint8>(bases_[index] + (bits >= steps_[index] ? 1 : 0));
  }

  constexpr uint32 Threshold(int byte) const { return thresholds_[byte]; }

 private:
  // Each bucket: the byte at its first float, and the one threshold inside it, if any.
  constexpr void FillBuckets() {
    int next = 1;  // the first threshold above the current bucket's first float
    for (uint32 index = 0; index < kBucketCount; ++index) {
      const uint32 first = (kFirstBucket + index) << kBucketShift;
      const uint32 end = first + (1u << kBucketShift);
      while (next <= 255 && thresholds_[next] <= first) ++next;
      bases_[index] = static_cast<uint8>(next - 1);
      steps_[index] = next <= 255 && thresholds_[next] < end ? thresholds_[next] : kNoStep;
    }
  }

  Thresholds thresholds_;  // [0] unused
  std::array<uint8, kBucketCount> bases_{};
  std::array<uint32, kBucketCount> steps_{};
};

// Made by the compiler from the thresholds the build computed: the program carries the finished
// table, read-only, and builds nothing at start-up.
static_assert(BucketsHoldAtMostOneThreshold(color_tables::kDisplayByteThreshold));
constexpr DisplayByteTable kTable(color_tables::kDisplayByteThreshold);

}  // namespace

uint8 DisplayByteOfLinear(float linear) {
  // The clamps of InvGamma: NaN and everything up to 0 give 0, from 1 up 255.
  if (!(linear > 0.0f)) return 0;
  if (linear >= 1.0f) return 255;
  return kTable.Byte(std::bit_cast<uint32>(linear));
}

float DisplayByteThreshold(int byte) {
  assert(byte >= 1 && byte <= 255);
  return std::bit_cast<float>(kTable.Threshold(byte));
}
