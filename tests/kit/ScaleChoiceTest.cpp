// KESTRIN_SCALE before the desktop's own scale, and the range every display's scale is kept in.

#include "platform/private/ScaleChoice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {
namespace {

// A whole number outside the range is clamped, saying to what; anything else is ignored.
TEST(ScaleRequest, TakesWholeNumbersAndClampsThemSayingSo) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<int32_t> factor;
    bool warns;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},  // empty counts as unset
      {"1", 1, false},
      {"0", 1, true},
      {"4", 4, false},
      {"5", 4, true},
      {"003", 3, false},
      {"007", 4, true},
      {"99999999999999999999999", 4, true},
      {"-1", 1, true},
      {"-", std::nullopt, true},
      {"10000000000000000000", 4, true},  // past int64_t
      {"two", std::nullopt, true},
      {"2.0", std::nullopt, true},
      {"--2", std::nullopt, true},
      {"+2", std::nullopt, true},
      {" 2", std::nullopt, true},
      {"2 ", std::nullopt, true},
      {"0x2", std::nullopt, true},
  };
  for (const Case& c : cases) {
    const ScaleRequest request = ParseScaleRequest(c.value);
    SCOPED_TRACE(c.value ? std::string(*c.value) : "(unset)");
    EXPECT_EQ(request.factor, c.factor);
    EXPECT_EQ(!request.warning.empty(), c.warns) << request.warning;
  }
}

// The warning is one line whatever the value holds, and short however long the value is.
TEST(ScaleRequest, WarningIsOneShortLineNamingTheValue) {
  const std::string hostile = "2\n3\r\x1b[2J\x7f\"" + std::string(500, 'x');
  const std::string warning = ParseScaleRequest(hostile).warning;
  EXPECT_EQ(warning.find_first_of("\n\r\x1b\x7f"), std::string::npos) << warning;
  EXPECT_LT(warning.size(), 200u) << warning;
  EXPECT_EQ(warning.rfind("KESTRIN_SCALE=\"2\\x0A3\\x0D\\x1B[2J\\x7F\\x22", 0), 0u) << warning;
  EXPECT_NE(warning.find("ignored"), std::string::npos) << warning;
  EXPECT_EQ(ParseScaleRequest("abc").warning,
            "KESTRIN_SCALE=\"abc\" is not a whole number; ignored");
  EXPECT_EQ(ParseScaleRequest("0").warning, "KESTRIN_SCALE=\"0\" is outside 1 to 4; using 1");
  EXPECT_EQ(ParseScaleRequest("5").warning, "KESTRIN_SCALE=\"5\" is outside 1 to 4; using 4");
  EXPECT_EQ(ParseScaleRequest("-1").warning, "KESTRIN_SCALE=\"-1\" is outside 1 to 4; using 1");
  // Cut only where something is left out.
  const std::string full(32, 'y');
  EXPECT_EQ(ParseScaleRequest(full).warning,
            "KESTRIN_SCALE=\"" + full + "\" is not a whole number; ignored");
  EXPECT_EQ(ParseScaleRequest(full + "z").warning,
            "KESTRIN_SCALE=\"" + full + "\"... is not a whole number; ignored");
}

class DisplayScale : public testing::Test {
 protected:
  ~DisplayScale() override { unsetenv("KESTRIN_SCALE"); }

  // The scale chosen where the desktop says `desktop`; asked counts whether it was asked.
  int32_t Chosen(int64_t desktop) {
    return ChooseDisplayScale([&] {
      ++asked;
      return desktop;
    });
  }

  int asked = 0;
};

TEST_F(DisplayScale, IsTheDesktopsWithoutTheVariableClampedToTheKitsRange) {
  unsetenv("KESTRIN_SCALE");
  for (const auto& [desktop, scale] :
       {std::pair<int64_t, int32_t>{0, 1}, {1, 1}, {3, 3}, {4, 4}, {5, 4}, {1000000, 4}, {-2, 1}}) {
    EXPECT_EQ(Chosen(desktop), scale) << desktop;
  }
}

TEST_F(DisplayScale, IsTheVariablesWhenItGivesOneWithoutAskingTheDesktop) {
  setenv("KESTRIN_SCALE", "3", 1);
  EXPECT_EQ(Chosen(2), 3);
  EXPECT_EQ(asked, 0);
}

TEST_F(DisplayScale, ABadVariableIsReportedInOneLineAndPassedOver) {
  setenv("KESTRIN_SCALE", "2x", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Chosen(2), 2);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(asked, 1);
  EXPECT_NE(printed.find(": KESTRIN_SCALE=\"2x\" is not a whole number; ignored, using the "
                         "desktop's scale of 2\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

}  // namespace
}  // namespace kestrin
