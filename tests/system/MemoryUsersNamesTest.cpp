// The names of memory users: made safe to draw, found in a unit's name, read from a desktop entry.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/MemoryUsers.h"
#include "platform/system/AppUnitName.h"
#include "platform/system/ShowableName.h"

namespace kestrin {
namespace {

std::string Showable(std::string_view raw, int maxCodePoints = kMemoryUserNameCodePoints) {
  char out[memory_user::kMaxNameBytes];
  const std::size_t length = WriteShowableName(raw, out, sizeof out, maxCodePoints);
  EXPECT_EQ(length, std::string(out).size());
  return out;
}

TEST(ShowableNameTest, HostileNamesBecomeSafeText) {
  struct Case {
    const char* what;
    std::string raw;
    std::string want;
  };
  const std::string ellipsis = "\u2026";
  const Case cases[] = {
      {"plain", "cc1plus", "cc1plus"},
      {"a full 15-byte comm", "abcdefghijklmno", "abcdefghijklmno"},
      {"control bytes", std::string("a\x01\x1b[31mb\x7f", 9), "a\uFFFD\uFFFD[31mb\uFFFD"},
      {"a newline", "two\nlines", "two\uFFFDlines"},
      {"C1 control", "a\u0085b", "a\uFFFDb"},
      {"invalid UTF-8", "a\xff\xc3(b\xed\xa0\x80", "a\uFFFD\uFFFD(b\uFFFD\uFFFD\uFFFD"},
      {"bidi override", "evil\u202Etxt.exe", "eviltxt.exe"},
      {"bidi marks and isolates", "\u200Fa\u2067b\u2069\u061C", "ab"},
      {"nothing left", "\u202E\u200E", "?"},
      {"empty", "", "?"},
      {"right to left letters stay", "\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},
      {"24 code points exactly", std::string(24, 'x'), std::string(24, 'x')},
      {"25 shortened", std::string(25, 'x'), std::string(23, 'x') + ellipsis},
      {"a 255-byte unit name", std::string(255, 'u'), std::string(23, 'u') + ellipsis},
      {"marks do not count", std::string(24, 'x') + "\u200E", std::string(24, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(Showable(c.raw), c.want) << c.what;
  // Shortened by code points, not bytes.
  std::string wide;
  for (int i = 0; i < 30; ++i) wide += "\u4E2D";
  std::string wideWant;
  for (int i = 0; i < 23; ++i) wideWant += "\u4E2D";
  EXPECT_EQ(Showable(wide), wideWant + ellipsis);
}

TEST(ShowableNameTest, AShortBufferCutsAtAWholeCodePoint) {
  char out[10];
  WriteShowableName("\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", out, sizeof out, 24);
  // Six bytes of room after the ellipsis and terminator: three whole é.
  EXPECT_STREQ(out, "\u00E9\u00E9\u00E9\u2026");
}

TEST(AppUnitNameTest, FindsTheApplicationIdInSystemdsUnitNames) {
  struct Case {
    const char* unit;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"app-gnome-firefox\\x2desr-1234.scope", "firefox-esr"},
      {"app-firefox-1234.scope", "firefox"},
      {"app-gnome-org.gnome.Terminal-5678.scope", "org.gnome.Terminal"},
      {"app-org.kde.konsole@0a1b2c.service", "org.kde.konsole"},
      {"app-kde-org.kde.dolphin@x.service", "org.kde.dolphin"},
      {"app-org.gnome.Evolution\\x2dalarm\\x2dnotify.service", "org.gnome.Evolution-alarm-notify"},
      {"app-gnome-bad\\xZZ-1.scope", "bad\\xZZ"},
      {"app-gnome-cut\\x2-1.scope", "cut\\x2"},
      {"app.slice", std::nullopt},
      {"app-.scope", std::nullopt},
      {"session.slice", std::nullopt},
      {"app-gnome-x-1.socket", std::nullopt},
      {"dbus.service", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplicationIdOfUnit(c.unit), c.id) << c.unit;
}

TEST(AppUnitNameTest, ReadsTheEntrysOwnName) {
  struct Case {
    const char* what;
    const char* text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"plain", "[Desktop Entry]\nType=Application\nName=Firefox ESR\n", "Firefox ESR"},
      {"translations and spaces", "[Desktop Entry]\nName[fr]=Fr\nName = Spaced\r\n", "Spaced"},
      {"an action's name is not the entry's",
       "[Desktop Action new]\nName=New Window\n[Desktop Entry]\nExec=x\n", std::nullopt},
      {"a name outside any group", "Name=Loose\n", std::nullopt},
      {"a longer key", "[Desktop Entry]\nNameless=x\n", std::nullopt},
      {"empty", "[Desktop Entry]\nName=\n", std::nullopt},
      {"binary", "\xff\xfe\0\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopEntryName(c.text), c.name) << c.what;
}

}  // namespace
}  // namespace kestrin
