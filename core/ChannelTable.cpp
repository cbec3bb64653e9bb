#include "core/ChannelTable.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>

#include "core/KestrinColor.h"

namespace {

constexpr uint32 kBitsOfOne = 0x3F800000u;  // 1.0f
constexpr int kBucketShift = 16;
// Floats below 2^-24 all give byte 0: the first threshold, (1/255)^2.5, lies near 2^-20.
constexpr uint32 kFirstBucket = 0x33800000u >> kBucketShift;
constexpr uint32 kBucketCount = (kBitsOfOne >> kBucketShift) - kFirstBucket;
constexpr uint32 kNoStep = UINT32_MAX;

// The conversion the table stands in for, used to build it.
uint8 ExactDisplayByte(uint32 bits) {
  return static_cast<uint8>(KestrinColor::InvGamma(std::bit_cast<float>(bits)) * 255.0);
}

// The smallest positive float (as bits) whose byte is at least `byte`. The byte rises with the
// float, so bisection finds it; the exhaustive test of the table proves that it does.
uint32 ThresholdBits(int byte) {
  uint32 below = 0;             // byte 0
  uint32 atLeast = kBitsOfOne;  // byte 255
  while (atLeast - below > 1) {
    const uint32 middle = below + (atLeast - below) / 2;
    if (ExactDisplayByte(middle) >= byte)
      atLeast = middle;
    else
      below = middle;
  }
  return atLeast;
}

class DisplayByteTable {
 public:
  DisplayByteTable() {
    for (int byte = 1; byte <= 255; ++byte) thresholds_[byte] = ThresholdBits(byte);
    assert(thresholds_[1] >= kFirstBucket << kBucketShift);
    FillBuckets();
  }

  uint8 Byte(uint32 bits) const {
    const uint32 bucket = bits >> kBucketShift;
    if (bucket < kFirstBucket) return 0;
    const uint32 index = bucket - kFirstBucket;
    return static_cast<uint8>(bases_[index] + (bits >= steps_[index] ? 1 : 0));
  }

  uint32 Threshold(int byte) const { return thresholds_[byte]; }

 private:
  // Each bucket: the byte at its first float, and the one threshold inside it, if any.
  void FillBuckets() {
    int next = 1;  // the first threshold above the current bucket's first float
    for (uint32 index = 0; index < kBucketCount; ++index) {
      const uint32 first = (kFirstBucket + index) << kBucketShift;
      const uint32 end = first + (1u << kBucketShift);
      while (next <= 255 && thresholds_[next] <= first) ++next;
      bases_[index] = static_cast<uint8>(next - 1);
      steps_[index] = next <= 255 && thresholds_[next] < end ? thresholds_[next] : kNoStep;
      assert(next + 1 > 255 || thresholds_[next + 1] >= end);
    }
  }

  std::array<uint32, 256> thresholds_{};  // [0] unused
  std::array<uint8, kBucketCount> bases_{};
  std::array<uint32, kBucketCount> steps_{};
};

// Built once, on first use, out of line: inlined, the build would make every lookup pay for
// the registers it needs.
[[gnu::noinline, gnu::cold]] const DisplayByteTable& BuiltTable() {
  static const DisplayByteTable table;
  return table;
}

const DisplayByteTable& Table() {
  static const DisplayByteTable& table = BuiltTable();
  return table;
}

}  // namespace

uint8 DisplayByteOfLinear(float linear) {
  // The clamps of InvGamma: NaN and everything up to 0 give 0, from 1 up 255.
  if (!(linear > 0.0f)) return 0;
  if (linear >= 1.0f) return 255;
  return Table().Byte(std::bit_cast<uint32>(linear));
}

float DisplayByteThreshold(int byte) {
  assert(byte >= 1 && byte <= 255);
  return std::bit_cast<float>(Table().Threshold(byte));
}
