/*
 * Checks that ParseXSettingsScaleHints finds the window scaling factor and the font DPI among
 * other settings, and reports neither when the property is damaged. Each test builds its input
 * with XSettingsBytes and compares the two optional hints that come back. Desktop supplies a
 * well-formed property, which one test reads whole in both byte orders and two others cut short or
 * alter in one byte. Damaged input goes through ExpectNothing, so reporting a value that stood
 * intact before the damage is a failure too.
 */
#include "platform/x11/XSettingsParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/x11/XSettingsBytes.h"

namespace kestrin {
namespace {

using test::XSettingsBytes;

// Xft/DPI counts 1024ths of a dot per inch, so 192 dpi is stored as 196608.
constexpr int32_t kDpi192 = 192 * 1024;

XSettingsScaleHints Parse(const std::vector<uint8_t>& bytes) {
  return ParseXSettingsScaleHints(bytes);
}

// What a desktop publishes: strings and colours around ours, names of every length modulo four,
// so each padding rule is crossed on the way to the values.
XSettingsBytes Desktop(bool mostSignificantFirst) {
  XSettingsBytes settings(mostSignificantFirst);
  // The empty string comes last, so the property ends with that string's four-byte length and no
  // value bytes.
  settings.String("Net/ThemeName", "Adwaita")
      .Integer("Gdk/WindowScalingFactor", 2)
      .Color("Gtk/Colr")
      .String("Gtk/FontName", "Sans 10")
      .Integer("Xft/Hinting", 1)
      .Integer("Xft/DPI", kDpi192)
      .String("Gtk/IMModule", "");
  return settings;
}

TEST(XSettingsParserTest, ReadsBothByteOrdersPastOtherSettings) {
  for (bool mostSignificantFirst : {false, true}) {
    SCOPED_TRACE(mostSignificantFirst ? "most significant first" : "least significant first");
    const XSettingsScaleHints hints = Parse(Desktop(mostSignificantFirst).Bytes());
    EXPECT_EQ(hints.windowScalingFactor, 2);
    EXPECT_EQ(hints.xftDpi, kDpi192);
  }
}

TEST(XSettingsParserTest, TakesIntegersUnderOurNamesOnly) {
  struct Case {
    const char* what;
    XSettingsBytes settings;
    std::optional<int32_t> factor;
    std::optional<int32_t> dpi;
  };
  // The setters return a reference to the temporary they were called on; std::move lets the case
  // take over its bytes instead of copying them.
  const std::vector<Case> cases = {
      {"no settings", XSettingsBytes(), std::nullopt, std::nullopt},
      {"a string under the name",
       std::move(XSettingsBytes().String("Gdk/WindowScalingFactor", "2").Integer("Xft/DPI", -1)),
       std::nullopt, -1},
      {"a colour under the name", std::move(XSettingsBytes().Color("Xft/DPI")), std::nullopt,
       std::nullopt},
      {"names differing in case or length",
       std::move(XSettingsBytes()
                     .Integer("xft/dpi", 1)
                     .Integer("Xft/DPI2", 2)
                     .Integer("Gdk/WindowScalingFacto", 3)),
       std::nullopt, std::nullopt},
      {"the later of two", std::move(XSettingsBytes().Integer("Xft/DPI", 1).Integer("Xft/DPI", 2)),
       std::nullopt, 2},
      {"extremes kept as they are",
       std::move(XSettingsBytes()
                     .Integer("Gdk/WindowScalingFactor", std::numeric_limits<int32_t>::min())
                     .Integer("Xft/DPI", std::numeric_limits<int32_t>::max())),
       std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
      {"bytes after the last setting",
       std::move(XSettingsBytes().Integer("Xft/DPI", 5).Raw({9, 9, 9, 9, 9})), std::nullopt, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const XSettingsScaleHints hints = Parse(c.settings.Bytes());
    EXPECT_EQ(hints.windowScalingFactor, c.factor);
    EXPECT_EQ(hints.xftDpi, c.dpi);
  }
}

void ExpectNothing(const std::vector<uint8_t>& bytes) {
  const XSettingsScaleHints hints = Parse(bytes);
  EXPECT_FALSE(hints.windowScalingFactor.has_value());
  EXPECT_FALSE(hints.xftDpi.has_value());
}

// A property cut anywhere short of its last setting is not used, not even the values before the
// cut: the whole of it is the manager's word.
TEST(XSettingsParserTest, UsesNothingOfAPropertyCutShort) {
  for (bool mostSignificantFirst : {false, true}) {
    const std::vector<uint8_t> whole = Desktop(mostSignificantFirst).Bytes();
    // Runs from the empty property to one byte short of the whole. The longest cut loses only the
    // final byte of the last string's length and still holds both hints in full, yet must yield
    // nothing.
    for (size_t size = 0; size < whole.size(); ++size) {
      SCOPED_TRACE(size);
      ExpectNothing({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)});
    }
  }
}

TEST(XSettingsParserTest, UsesNothingOfAMalformedProperty) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> bytes;
  };
  // Index 0 is the byte order; index 12, the first byte after the 12-byte header, is the type of
  // the first setting.
  const auto withByte = [](size_t index, uint8_t value) {
    std::vector<uint8_t> bytes = Desktop(false).Bytes();
    bytes[index] = value;
    return bytes;
  };
  const std::vector<Case> cases = {
      {"an unknown byte order", [&] { return withByte(0, 2); }},
      {"a byte order given as a letter", [&] { return withByte(0, 'l'); }},
      {"an unknown type", [&] { return withByte(12, 3); }},
      {"more settings claimed than held",
       [] { return XSettingsBytes().Integer("Xft/DPI", 1).ClaimCount(2).Bytes(); }},
      {"the largest count claimed",
       [] { return XSettingsBytes().Integer("Xft/DPI", 1).ClaimCount(0xFFFFFFFF).Bytes(); }},
      {"a name running past the end",
       [] {
         // Raw leaves the count at 0, so ClaimCount(1) makes the header cover this setting. Its
         // name length reads 65535, but only four bytes follow.
         return XSettingsBytes().Raw({0, 0, 0xFF, 0xFF, 'X', 0, 0, 0}).ClaimCount(1).Bytes();
       }},
      {"a string length running past the end",
       [] {
         // The string's name is one byte padded to four, and its value length is 0xFFFFFFFF with
         // only the 20 bytes of Xft/DPI behind it. Integer also raises the count to 1.
         return XSettingsBytes()
             .Raw({1, 0, 1, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})
             .Integer("Xft/DPI", 1)
             .Bytes();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectNothing(c.bytes());
  }
}

}  // namespace
}  // namespace kestrin
