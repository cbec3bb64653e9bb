/*
 * Checks how ChooseScaleFactor turns up to three desktop settings into one whole scale factor and
 * reports which of them it used. A single parameterised test runs over two tables of Case: Order
 * covers which source wins and when one is skipped, Resolution covers the rounding from dots per
 * inch.
 */
#include "platform/x11/ScaleFactorChoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kestrin {
namespace {

constexpr std::nullopt_t kNone = std::nullopt;

// One row: the three inputs, with kNone for a setting that is absent, then the expected factor and
// source.
struct Case {
  std::optional<int32_t> windowScalingFactor;
  std::optional<int32_t> xftDpi;  // times 1024
  std::optional<double> resourceDpi;
  // Can be 0 as well as huge: an xftDpi of 1 rounds down to 0 yet still counts as a value, while a
  // resource of 1e300 or infinity stops at 1000000.
  int64_t factor;  // as the desktop says it; the kit clamps it
  ScaleSource source;
};

// googletest finds this by argument type and uses it to show the inputs of a failing row.
void PrintTo(const Case& c, std::ostream* out) {
  *out << "factor " << (c.windowScalingFactor ? std::to_string(*c.windowScalingFactor) : "-")
       << ", Xft/DPI " << (c.xftDpi ? std::to_string(*c.xftDpi) : "-") << ", Xft.dpi "
       << (c.resourceDpi ? std::to_string(*c.resourceDpi) : "-");
}

class ScaleFactorChoiceTest : public testing::TestWithParam<Case> {};

TEST_P(ScaleFactorChoiceTest, TakesTheFirstSourceWithAValue) {
  const Case& c = GetParam();
  const ScaleFactor scale = ChooseScaleFactor({{c.windowScalingFactor, c.xftDpi}, c.resourceDpi});
  EXPECT_EQ(scale.factor, c.factor);
  // Compared by name so that a failure prints readable text.
  EXPECT_EQ(ScaleSourceName(scale.source), ScaleSourceName(c.source));
}

// The factor is the value over 96 * 1024 = 98304, rounded. Dpi(144) is 147456, exactly 1.5, and
// gives 2; one less gives 1. The largest int32_t gives 21845.33, so 21845.
constexpr int32_t Dpi(int32_t dpi) { return dpi * 1024; }

using enum ScaleSource;

// In the second row the sources would give 2, 3 and 4, so the factor alone shows which one won.
INSTANTIATE_TEST_SUITE_P(
    Order, ScaleFactorChoiceTest,
    testing::Values(Case{kNone, kNone, kNone, 1, kDefault},
                    Case{2, Dpi(288), 384, 2, kWindowScalingFactor},
                    Case{kNone, Dpi(288), 192, 3, kXSettingsDpi},
                    Case{kNone, kNone, 192, 2, kResourceDpi},
                    // A source without a usable value passes to the next.
                    Case{0, Dpi(192), kNone, 2, kXSettingsDpi},
                    Case{-2, kNone, 288, 3, kResourceDpi}, Case{kNone, -1, 192, 2, kResourceDpi},
                    Case{kNone, 0, kNone, 1, kDefault}, Case{kNone, kNone, 0.0, 1, kDefault},
                    Case{kNone, kNone, std::numeric_limits<double>::quiet_NaN(), 1, kDefault}));

// dpi / 96, halves up; from XSETTINGS in 1024ths of a dot per inch, where the half is exact.
// Whatever comes out, however large, is the kit's to clamp.
INSTANTIATE_TEST_SUITE_P(
    Resolution, ScaleFactorChoiceTest,
    testing::Values(
        Case{kNone, Dpi(96), kNone, 1, kXSettingsDpi},
        Case{kNone, Dpi(120), kNone, 1, kXSettingsDpi},
        Case{kNone, Dpi(144) - 1, kNone, 1, kXSettingsDpi},
        Case{kNone, Dpi(144), kNone, 2, kXSettingsDpi},
        Case{kNone, Dpi(192), kNone, 2, kXSettingsDpi},
        Case{kNone, Dpi(240), kNone, 3, kXSettingsDpi},
        Case{kNone, Dpi(288), kNone, 3, kXSettingsDpi},
        Case{kNone, Dpi(480), kNone, 5, kXSettingsDpi}, Case{kNone, 1, kNone, 0, kXSettingsDpi},
        Case{kNone, std::numeric_limits<int32_t>::max(), kNone, 21845, kXSettingsDpi},
        Case{kNone, kNone, 120, 1, kResourceDpi}, Case{kNone, kNone, 143.99, 1, kResourceDpi},
        Case{kNone, kNone, 144, 2, kResourceDpi}, Case{kNone, kNone, 240, 3, kResourceDpi},
        Case{kNone, kNone, 288, 3, kResourceDpi}, Case{kNone, kNone, 0.5, 0, kResourceDpi},
        Case{kNone, kNone, 1e300, 1000000, kResourceDpi},
        Case{kNone, kNone, std::numeric_limits<double>::infinity(), 1000000, kResourceDpi},
        Case{1000000, kNone, kNone, 1000000, kWindowScalingFactor}));

}  // namespace
}  // namespace kestrin
