#include "platform/x11/XResourceParser.h"

#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {
namespace {

struct Case {
  std::string_view resources;
  std::optional<double> dpi;
};

void PrintTo(const Case& c, std::ostream* out) { *out << testing::PrintToString(c.resources); }

class XResourceParserTest : public testing::TestWithParam<Case> {};

TEST_P(XResourceParserTest, FindsTheFontResolution) {
  EXPECT_EQ(FindXftDpi(GetParam().resources), GetParam().dpi);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, XResourceParserTest,
    testing::Values(
        // As xrdb leaves it, among other resources.
        Case{"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192}, Case{"Xft.dpi: 144", 144},
        Case{"  Xft.dpi  :  96.5 \r\n", 96.5}, Case{"Xft.dpi:120.\n", 120}, Case{"", std::nullopt},
        Case{"Xcursor.size: 48\n", std::nullopt},
        // Not lines of their own: comments, directives, lines run on from the one before.
        Case{"! Xft.dpi: 192\n", std::nullopt}, Case{"#define Xft.dpi: 192\n", std::nullopt},
        Case{"XTerm*title: a \\\nXft.dpi: 192\n", std::nullopt},
        Case{"a: b\\\n\\\nXft.dpi: 192\n", std::nullopt},
        Case{"XTerm*title: a\\\\\nXft.dpi: 192\n", 192}, Case{"Xft.dpi 192\n", std::nullopt},
        // Names: only those the font library's dpi is read under.
        Case{"xft.dpi: 192\n", std::nullopt}, Case{"Xft.dpix: 192\n", std::nullopt},
        Case{"Emacs.dpi: 192\n", std::nullopt}, Case{"Xft*dpi: 192\n", 192},
        Case{"*dpi: 192\n", 192},
        // The most specific name counts, then the later line.
        Case{"Xft.dpi: 192\n*dpi: 96\nXft*dpi: 120\n", 192}, Case{"*dpi: 96\nXft*dpi: 120\n", 120},
        Case{"Xft*dpi: 120\n*dpi: 96\n", 120}, Case{"Xft.dpi: 96\nXft.dpi: 288\n", 288},
        // The value that counts is no number: nothing, even where a lesser name has one.
        Case{"Xft.dpi: 192\nXft.dpi: large\n", std::nullopt},
        Case{"*dpi: 96\nXft.dpi: \n", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    Values, XResourceParserTest,
    testing::Values(Case{"Xft.dpi: 0\n", std::nullopt}, Case{"Xft.dpi: -96\n", std::nullopt},
                    Case{"Xft.dpi: +96\n", std::nullopt}, Case{"Xft.dpi: 1e3\n", std::nullopt},
                    Case{"Xft.dpi: 96dpi\n", std::nullopt}, Case{"Xft.dpi: 96 96\n", std::nullopt},
                    Case{"Xft.dpi: 9:6\n", std::nullopt}, Case{"Xft.dpi: .\n", std::nullopt},
                    Case{"Xft.dpi: 1.2.3\n", std::nullopt}, Case{"Xft.dpi: inf\n", std::nullopt},
                    Case{"Xft.dpi: nan\n", std::nullopt}, Case{"Xft.dpi: 0x60\n", std::nullopt},
                    Case{"Xft.dpi: .5\n", 0.5}));

// Digits past any double's range are a number too large, which is not a resolution.
TEST(XResourceParserLongValueTest, GivesNothingForADpiBeyondTheRange) {
  const std::string resources = "Xft.dpi: 1" + std::string(400, '0') + "\n";
  EXPECT_EQ(FindXftDpi(resources), std::nullopt);
}

// To the last bit as std::from_chars reads it, however many digits: zeros that change nothing,
// more digits than a double holds, a tie between two doubles that only a digit past the 780th
// breaks, the ends of the range.
TEST(XResourceParserLongValueTest, ReadsTheValueAsFromCharsDoes) {
  const std::string cases[] = {
      "96.5",
      "000096.5000",
      "0.0005",
      "143.99999999999999999",
      "144.000000000000000001",
      "9007199254740993",
      "9007199254740993." + std::string(800, '0') + "1",
      "123456789012345678901234567890.123456789",
      "1" + std::string(308, '0'),
      "2" + std::string(308, '0'),
      "0." + std::string(400, '0') + "1",
  };
  for (const std::string& text : cases) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    const std::optional<double> expected =
        error == std::errc() ? std::optional<double>(value) : std::nullopt;
    EXPECT_EQ(FindXftDpi("Xft.dpi: " + text + "\n"), expected) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace kestrin
