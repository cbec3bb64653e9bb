#include "core/KestrinMemoryUsage.h"

#include <bit>
#include <cstdint>

#include "platform/SystemInfo.h"

namespace {

__extension__ typedef unsigned __int128 Uint128;

// part / whole rounded once to the nearest double, for 0 <= part <= whole and whole >= 1.
// Dividing the counts as doubles rounds three times once they pass 2^53 pages and can be a unit
// in the last place off; so there the quotient is taken in integers with 63 or 64 significant
// bits, and a remainder left over is kept as a sticky lowest bit, which the conversion to double
// then rounds correctly.
double ShareOf(std::uint64_t part, std::uint64_t whole) {
  constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
  if (whole <= kExactInDouble || part == 0) {
    return static_cast<double>(part) / static_cast<double>(whole);
  }
  // part * 2^shift / whole lies between 2^62 and 2^64, and part * 2^shift within 127 bits.
  const int shift = 63 + std::bit_width(whole) - std::bit_width(part);
  const Uint128 scaled = static_cast<Uint128>(part) << shift;
  std::uint64_t quotient = static_cast<std::uint64_t>(scaled / whole);
  if (scaled % whole != 0) quotient |= 1;
  // Times 2^-shift, built from its exponent bits: the result lies between 2^-64 and 1, far from
  // the subnormals, so the product is exact, as ldexp's would be, which would bring in the
  // maths library.
  const double twoToMinusShift =
      std::bit_cast<double>(static_cast<std::uint64_t>(1023 - shift) << 52);
  return static_cast<double>(quotient) * twoToMinusShift;
}

}  // namespace

double KestrinMemoryUsage::Value() { return Sample().share; }

KestrinSample KestrinMemoryUsage::Sample() {
  system_info info;
  // The record always holds max_pages >= 1 and 0 <= used_pages <= max_pages, even when the call
  // fails, so the quotient is finite and within 0..1 without a check here.
  get_system_info(&info, sizeof(info));
  return {ShareOf(static_cast<std::uint64_t>(info.used_pages),
                  static_cast<std::uint64_t>(info.max_pages)),
          info.max_pages, info.swap_pages, info.swap_used_pages};
}
