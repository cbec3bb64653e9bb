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

struct Case {
  std::optional<std::string_view> environment;
  std::optional<int32_t> windowScalingFactor;
  std::optional<int32_t> xftDpi;  // times 1024
  std::optional<double> resourceDpi;
  int32_t factor;
  ScaleSource source;
  bool warns = false;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << "env " << (c.environment ? testing::PrintToString(*c.environment) : "unset")
       << ", factor " << (c.windowScalingFactor ? std::to_string(*c.windowScalingFactor) : "-")
       << ", Xft/DPI " << (c.xftDpi ? std::to_string(*c.xftDpi) : "-") << ", Xft.dpi "
       << (c.resourceDpi ? std::to_string(*c.resourceDpi) : "-");
}

class ScaleFactorChoiceTest : public testing::TestWithParam<Case> {};

TEST_P(ScaleFactorChoiceTest, TakesTheFirstSourceWithAValue) {
  const Case& c = GetParam();
  const ScaleChoice choice =
      ChooseScaleFactor({c.environment, {c.windowScalingFactor, c.xftDpi}, c.resourceDpi});
  EXPECT_EQ(choice.scale.factor, c.factor);
  EXPECT_EQ(ScaleSourceName(choice.scale.source), ScaleSourceName(c.source));
  EXPECT_EQ(!choice.warning.empty(), c.warns) << choice.warning;
}

constexpr int32_t Dpi(int32_t dpi) { return dpi * 1024; }

using enum ScaleSource;

INSTANTIATE_TEST_SUITE_P(
    Order, ScaleFactorChoiceTest,
    testing::Values(
        Case{kNone, kNone, kNone, kNone, 1, kDefault}, Case{"3", 2, Dpi(192), 288, 3, kEnvironment},
        Case{kNone, 2, Dpi(288), 384, 2, kWindowScalingFactor},
        Case{kNone, kNone, Dpi(288), 192, 3, kXSettingsDpi},
        Case{kNone, kNone, kNone, 192, 2, kResourceDpi},
        // A source without a usable value passes to the next.
        Case{"", 2, kNone, kNone, 2, kWindowScalingFactor},
        Case{kNone, 0, Dpi(192), kNone, 2, kXSettingsDpi},
        Case{kNone, -2, kNone, 288, 3, kResourceDpi}, Case{kNone, kNone, -1, 192, 2, kResourceDpi},
        Case{kNone, kNone, 0, kNone, 1, kDefault}, Case{kNone, kNone, kNone, 0.0, 1, kDefault},
        Case{kNone, kNone, kNone, std::numeric_limits<double>::quiet_NaN(), 1, kDefault}));

INSTANTIATE_TEST_SUITE_P(
    Environment, ScaleFactorChoiceTest,
    testing::Values(Case{"1", 3, kNone, kNone, 1, kEnvironment},
                    Case{"0", kNone, kNone, kNone, 1, kEnvironment},
                    Case{"4", kNone, kNone, kNone, 4, kEnvironment},
                    Case{"5", kNone, kNone, kNone, 4, kEnvironment},
                    Case{"007", kNone, kNone, kNone, 4, kEnvironment},
                    Case{"99999999999999999999999", kNone, kNone, kNone, 4, kEnvironment},
                    Case{"two", 3, kNone, kNone, 3, kWindowScalingFactor, true},
                    Case{"2.0", kNone, kNone, kNone, 1, kDefault, true},
                    Case{"-2", kNone, kNone, 192, 2, kResourceDpi, true},
                    Case{"+2", kNone, kNone, kNone, 1, kDefault, true},
                    Case{" 2", kNone, kNone, kNone, 1, kDefault, true},
                    Case{"2 ", kNone, kNone, kNone, 1, kDefault, true},
                    Case{"0x2", kNone, Dpi(288), kNone, 3, kXSettingsDpi, true}));

// dpi / 96, halves up; from XSETTINGS in 1024ths of a dot per inch, where the half is exact.
INSTANTIATE_TEST_SUITE_P(
    Resolution, ScaleFactorChoiceTest,
    testing::Values(
        Case{kNone, kNone, Dpi(96), kNone, 1, kXSettingsDpi},
        Case{kNone, kNone, Dpi(120), kNone, 1, kXSettingsDpi},
        Case{kNone, kNone, Dpi(144) - 1, kNone, 1, kXSettingsDpi},
        Case{kNone, kNone, Dpi(144), kNone, 2, kXSettingsDpi},
        Case{kNone, kNone, Dpi(192), kNone, 2, kXSettingsDpi},
        Case{kNone, kNone, Dpi(240), kNone, 3, kXSettingsDpi},
        Case{kNone, kNone, Dpi(288), kNone, 3, kXSettingsDpi},
        Case{kNone, kNone, Dpi(480), kNone, 4, kXSettingsDpi},
        Case{kNone, kNone, 1, kNone, 1, kXSettingsDpi},
        Case{kNone, kNone, std::numeric_limits<int32_t>::max(), kNone, 4, kXSettingsDpi},
        Case{kNone, kNone, kNone, 120, 1, kResourceDpi},
        Case{kNone, kNone, kNone, 143.99, 1, kResourceDpi},
        Case{kNone, kNone, kNone, 144, 2, kResourceDpi},
        Case{kNone, kNone, kNone, 240, 3, kResourceDpi},
        Case{kNone, kNone, kNone, 288, 3, kResourceDpi},
        Case{kNone, kNone, kNone, 0.5, 1, kResourceDpi},
        Case{kNone, kNone, kNone, 1e300, 4, kResourceDpi},
        Case{kNone, kNone, kNone, std::numeric_limits<double>::infinity(), 4, kResourceDpi},
        Case{kNone, 1000000, kNone, kNone, 4, kWindowScalingFactor}));

// The warning is one line whatever the value holds, and short however long the value is.
TEST(ScaleFactorChoiceWarningTest, IsOneShortLineNamingTheValue) {
  const std::string hostile = "2\n3\r\x1b[2J\"" + std::string(500, 'x');
  const std::string warning = ChooseScaleFactor({hostile, {}, {}}).warning;
  EXPECT_EQ(warning.find_first_of("\n\r\x1b"), std::string::npos) << warning;
  EXPECT_LT(warning.size(), 200u) << warning;
  EXPECT_EQ(warning.rfind("KESTRIN_SCALE=\"2\\x0A3\\x0D\\x1B[2J\\x22", 0), 0u) << warning;
  EXPECT_NE(warning.find("ignored"), std::string::npos) << warning;
  EXPECT_EQ(ChooseScaleFactor({"abc", {}, {}}).warning,
            "KESTRIN_SCALE=\"abc\" is not a whole number; ignored");
}

}  // namespace
}  // namespace kestrin
