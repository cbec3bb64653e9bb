// The font looked for in a child process at start-up: the same answer as looking here, nothing
// of fontconfig loaded here, no process left behind, and the default font taken from it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/DefaultFont.h"
#include "platform/text/DefaultFontSearch.h"
#include "platform/text/Font.h"
#include "platform/text/FontFile.h"
#include "tests/support/TestFonts.h"

namespace kestrin {
namespace {

// The lines of /proc/self/maps that map any of the text libraries.
std::vector<std::string> TextLibraryMappings() {
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* name : {"libfreetype", "libfontconfig", "libexpat"}) {
      if (line.find(name) != std::string::npos) found.push_back(line);
    }
  }
  return found;
}

// Whether this process has a child, running or ended and not yet waited for.
bool HasAChild() { return waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }

struct Configuration {
  const char* name;
  void (*use)();
};

TEST(DefaultFontSearch, AnswersWhatLookingHereGivesWithoutLoadingFontconfigHere) {
  for (const Configuration& configuration : {Configuration{"test fonts", &test::UseTestFonts},
                                             Configuration{"no fonts", &test::UseNoFonts}}) {
    SCOPED_TRACE(configuration.name);
    configuration.use();
    std::optional<std::optional<FontLocation>> answer;
    {
      DefaultFontSearch search(kDefaultFontFamily);
      ASSERT_TRUE(search.Started());
      answer = search.Take();
      for (const std::string& line : TextLibraryMappings())
        ADD_FAILURE() << "mapped here: " << line;
    }
    const std::optional<FontLocation> here = FindFontFile(kDefaultFontFamily);
    ASSERT_TRUE(answer.has_value()) << "the child gave no answer";
    ASSERT_EQ(answer->has_value(), here.has_value());
    if (here) {
      EXPECT_EQ((*answer)->path, here->path);
      EXPECT_EQ((*answer)->faceIndex, here->faceIndex);
    }
  }
  test::UseTestFonts();
}

TEST(DefaultFontSearch, LeavesNoProcessBehindWhetherItsAnswerIsTakenOrNot) {
  ASSERT_FALSE(HasAChild());
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "taken" : "not taken");
    {
      DefaultFontSearch search(kDefaultFontFamily);
      ASSERT_TRUE(search.Started());
      if (taken) {
        EXPECT_TRUE(search.Take().has_value());
        EXPECT_FALSE(search.Take().has_value()) << "an answer is given once";
      }
    }
    EXPECT_FALSE(HasAChild());
  }
}

// Once per process, so each case in a fresh copy of it.
TEST(DefaultFontSearchDeathTest, TheDefaultFontComesFromTheSearchAndKeepsNothingLoaded) {
  EXPECT_EXIT(
      {
        StartDefaultFontSearch();
        const Font* font = DefaultFont();
        const bool same =
            font != nullptr && DefaultFont() == font && font->FamilyName() == "DejaVu Sans";
        FinishDefaultFontSearch();
        std::exit(same && TextLibraryMappings().empty() && !HasAChild() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(DefaultFontSearchDeathTest, WithoutAnyFontSaysSoOnceAndGivesNoFont) {
  EXPECT_EXIT(
      {
        test::UseNoFonts();
        StartDefaultFontSearch();
        const bool none = DefaultFont() == nullptr && DefaultFont(2) == nullptr;
        FinishDefaultFontSearch();
        std::exit(none && TextLibraryMappings().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^kestrin: no usable sans-serif font found[^\n]*\n$");
}

// The search ended early, as for a thread that could not start: the process is gone at once and
// its answer is the font's.
TEST(DefaultFontSearchDeathTest, EndedForRoomLeavesNoProcessAndKeepsItsAnswer) {
  EXPECT_EXIT(
      {
        StartDefaultFontSearch();
        const bool ended = EndDefaultFontSearchForRoom() && !HasAChild();
        const bool nothingMoreToEnd = !EndDefaultFontSearchForRoom();
        const Font* font = DefaultFont();
        const bool found = font != nullptr && font->FamilyName() == "DejaVu Sans";
        FinishDefaultFontSearch();
        std::exit(ended && nothingMoreToEnd && found && TextLibraryMappings().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

// A font folder with no cache, and a cache folder no one can make (not even root, in /proc):
// fontconfig cannot keep what it scanned, and says so on stderr.
std::string UncachedFontsConf() {
  const std::string path = testing::TempDir() + "kestrin-uncached-fonts.conf";
  std::ofstream(path) << R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>/proc/kestrin-no-font-cache</cachedir>
</fontconfig>
)";
  return path;
}

void LimitStackTo64KB() {
  const rlimit stack{.rlim_cur = 64 << 10, .rlim_max = RLIM_INFINITY};
  setrlimit(RLIMIT_STACK, &stack);
}

// Whether in the search's process or, with a stack too tight for that, in the start itself, the
// font is found and fontconfig's complaint reaches no one.
TEST(DefaultFontSearchDeathTest, FontconfigSaysNothingWhereverTheSearchRuns) {
  const std::string conf = UncachedFontsConf();
  for (const bool tightStack : {false, true}) {
    SCOPED_TRACE(tightStack ? "searched in the start" : "searched in a process of its own");
    EXPECT_EXIT(
        {
          setenv("FONTCONFIG_FILE", conf.c_str(), 1);
          if (tightStack) LimitStackTo64KB();
          StartDefaultFontSearch();
          const bool found = DefaultFont() != nullptr;
          FinishDefaultFontSearch();
          std::exit(found ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
  }
}

}  // namespace
}  // namespace kestrin
