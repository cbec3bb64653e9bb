#include "core/KestrinColor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/ChannelTable.h"
#include "core/ColorTables.h"

namespace {

// Gamma(channel / 255.0), from the table the build made; out-of-range channels clamp as Gamma
// does.
float LinearFromChannel(int channel) {
  return color_tables::kLinearOfChannel[size_t(std::clamp(channel, 0, 255))];
}

// Unsigned shifts of the low 32 bits: a sign-extended 64-bit long must not leak into red.
int ControlChannel(long controlValue, int shift) {
  const auto bits = static_cast<uint32_t>(static_cast<unsigned long>(controlValue));
  return static_cast<int>((bits >> shift) & 0xFFu);
}

// GammaTransfer::InvGamma(component) x 255.0, truncated, never rounded; the clamps of InvGamma
// keep it within 0..255. Three of these per pixel are most of what shading a column costs, so the
// byte comes from a table proven equal to the exp/log conversion for every float.
uint8 ChannelFromLinear(float component) { return DisplayByteOfLinear(component); }

}  // namespace

KestrinColor::KestrinColor(int r, int g, int b)
    : red(LinearFromChannel(r)), green(LinearFromChannel(g)), blue(LinearFromChannel(b)) {}

KestrinColor::KestrinColor(long controlValue)
    : KestrinColor(ControlChannel(controlValue, 24), ControlChannel(controlValue, 16),
                   ControlChannel(controlValue, 8)) {}

KestrinColor::KestrinColor(const rgb_color& color)
    : KestrinColor(static_cast<int>(color.red), static_cast<int>(color.green),
                   static_cast<int>(color.blue)) {}

KestrinColor::KestrinColor(float r, float g, float b) : red(r), green(g), blue(b) {}

KestrinColor::operator rgb_color() const {
  return rgb_color{ChannelFromLinear(red), ChannelFromLinear(green), ChannelFromLinear(blue), 255};
}

KestrinColor::operator unsigned long() const {
  return (static_cast<unsigned long>(ChannelFromLinear(red)) << 16) |
         (static_cast<unsigned long>(ChannelFromLinear(green)) << 8) |
         static_cast<unsigned long>(ChannelFromLinear(blue));
}

KestrinColor operator+(const KestrinColor& a, const KestrinColor& b) {
  return KestrinColor(a.red + b.red, a.green + b.green, a.blue + b.blue);
}

KestrinColor operator-(const KestrinColor& a, const KestrinColor& b) {
  return KestrinColor(a.red - b.red, a.green - b.green, a.blue - b.blue);
}

KestrinColor operator*(float scale, const KestrinColor& color) {
  return KestrinColor(scale * color.red, scale * color.green, scale * color.blue);
}

KestrinColor operator*(const KestrinColor& color, float scale) { return scale * color; }

KestrinColor operator/(const KestrinColor& color, float divisor) {
  return KestrinColor(color.red / divisor, color.green / divisor, color.blue / divisor);
}
