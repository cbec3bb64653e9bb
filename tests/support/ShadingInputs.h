#pragma once
// Random inputs for the shading's tests: colours as the graph gets them and beyond, and heights
// on every kind of edge. One seed, one sequence, so that a failure can be replayed.

#include <array>
#include <cstdint>
#include <random>

#include "core/KestrinColor.h"

namespace kestrin::test {

class ShadingInputs {
 public:
  using Colors = std::array<KestrinColor, 4>;

  explicit ShadingInputs(uint32_t seed) : random_(seed) {}

  // Colours as the graph gets them (control values), and linear ones of any kind.
  Colors RandomColors() {
    Colors colors;
    for (KestrinColor& color : colors) {
      if (random_() % 4 != 0)
        color = KestrinColor(static_cast<long>(random_()));
      else
        color = KestrinColor(Component(), Component(), Component());
    }
    return colors;
  }

  // Whole, half, third and quarter heights (device edges and ties at every scale), ordinary
  // ones, and some far outside the graph.
  float Height() {
    switch (random_() % 6) {
      case 0: return static_cast<float>(Int(-3, 131));
      case 1: return static_cast<float>(Int(-6, 262)) * 0.5f;
      case 2: return static_cast<float>(Int(0, 384)) / 3.0f;
      case 3: return static_cast<float>(Int(0, 512)) * 0.25f;
      case 4: return std::uniform_real_distribution<float>(-300.0f, 300.0f)(random_);
      default: return std::uniform_real_distribution<float>(0.0f, 128.0f)(random_);
    }
  }

  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::mt19937& Random() { return random_; }

 private:
  // Negative zero, negative, above one and ordinary components.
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

}  // namespace kestrin::test
