#include "platform/private/SrgbTransfer.h"

#include <cmath>

namespace kestrin {

double SrgbDecode(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

}  // namespace kestrin
