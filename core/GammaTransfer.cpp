#include "core/GammaTransfer.h"

#include <cmath>

namespace {

// The transfer runs in double precision with double constants: held in float, the exponent 0.4
// alone would make some of the 256 channel values come back one lower after a round trip.
constexpr double kDisplayGamma = 2.5;
constexpr double kInverseDisplayGamma = 0.4;

float PowerOfUnitValue(float value, double exponent) {
  if (!(value > 0.0f))  // NaN included
    return 0.0f;
  if (value >= 1.0f) return 1.0f;
  return static_cast<float>(std::exp(exponent * std::log(static_cast<double>(value))));
}

}  // namespace

float GammaTransfer::Gamma(float displayValue) {
  return PowerOfUnitValue(displayValue, kDisplayGamma);
}

float GammaTransfer::InvGamma(float linearValue) {
  return PowerOfUnitValue(linearValue, kInverseDisplayGamma);
}
