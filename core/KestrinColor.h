#pragma once

#include "platform/SupportDefs.h"

// A colour as three linear-light intensities, nominally 0 (none) to 1 (full). Every colour of
// the graph is held and mixed in this form; it becomes 8-bit display values (gamma 2.5) only
// where it leaves the program: a pixel word in the graph's bitmap, an rgb_color for a control.
//
// There is no invariant: arithmetic may leave the range, and the conversions out clamp.
class KestrinColor {
 public:
  float red;
  float green;
  float blue;

  // Leaves the components unset, so that arrays of colours can be declared and then assigned.
  KestrinColor() = default;

  // Display values (GammaTransfer::Gamma of value / 255), not masked: 255 or more gives full
  // intensity, 0 or less none.
  KestrinColor(int red, int green, int blue);

  // A control value 0xRRGGBB00. Only the low 32 bits count, and of those bits 0-7 are ignored,
  // so a value that arrives sign-extended from a 32-bit message field still means its colour.
  explicit KestrinColor(long controlValue);

  // Red, green and blue bytes; alpha is ignored.
  KestrinColor(const rgb_color& color);

  // Linear components, stored unchanged.
  KestrinColor(float red, float green, float blue);

  // Each byte is the display value (GammaTransfer::InvGamma) times 255, truncated. Alpha is set
  // to 255.
  operator rgb_color() const;

  // The pixel word 0x00RRGGBB of the graph's 32-bit bitmap.
  operator unsigned long() const;

  // Exact comparison of the three components.
  friend bool operator==(const KestrinColor&, const KestrinColor&) = default;
};

// Component by component, each result rounded to float: the shading relies on that rounding.
KestrinColor operator+(const KestrinColor& a, const KestrinColor& b);
KestrinColor operator-(const KestrinColor& a, const KestrinColor& b);
KestrinColor operator*(float scale, const KestrinColor& color);
KestrinColor operator*(const KestrinColor& color, float scale);
KestrinColor operator/(const KestrinColor& color, float divisor);
