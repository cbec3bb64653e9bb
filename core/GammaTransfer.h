#pragma once

// The display's transfer function, gamma 2.5, and its inverse, computed with exp and log. The
// program itself carries only tables of them made at build time (core/MakeColorTables.cpp), so
// it needs no maths library at run time; the tests link these to prove the tables equal.
class GammaTransfer {
 public:
  // Display value to linear light, and back. Both clamp to 0..1, and map NaN to 0.
  static float Gamma(float displayValue);
  static float InvGamma(float linearValue);
};
